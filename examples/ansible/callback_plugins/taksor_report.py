# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""Ansible callback: the run's report of every till a taksor_rates task was meant for."""

from __future__ import annotations

DOCUMENTATION = r"""
name: taksor_report
type: aggregate
short_description: One true line per till, and the run's report on the control machine
description:
  - For every play with a C(taksor_rates) task, writes one JSON line per till to the run's
    report on the control machine and prints one line per till when the run ends.
  - Every till the play was meant for (after C(--limit)) is there whatever stopped the run
    (its end, C(max_fail_percentage), a failed check, Ctrl+C or SIGTERM) and with any strategy.
    Its result is programmed, unchanged, would-program, read, mismatch, failed, unreachable,
    interrupted (taksor was running when the run stopped, or its connection closed under it, or
    it was stopped by a signal, so the outcome is unknown until a read on the till) or not run (the run stopped before the till's batch).
  - A line is written as soon as the till's outcome is known, so a report survives the run.
options:
  path:
    description:
      - The run's report, one JSON line per till; C({time}) becomes the run's start (UTC).
      - Its folder is made when missing. One run, one file; when the file is there already (two
        runs in the same second, or a path without C({time})), C(-2), C(-3), and so on is added
        to the name before its extension.
      - Every line carries the run's id (C(run)) and its inventory's sources (C(inventory)), so
        that the fleet report counts only the runs of its own inventory.
    default: ~/taksor-runs/run-{time}.jsonl
    type: path
    env:
      - name: TAKSOR_RUN_REPORT
    ini:
      - section: taksor_report
        key: path
"""

import atexit
import datetime
import json
import os
import re
import signal
import uuid

from ansible.plugins.callback import CallbackBase
from ansible_collections.zefirkas.taksor.plugins.module_utils import taksor

MODULES = ("rates", "rates_info", "taksor_rates")  # zefirkas.taksor.rates, .rates_info


def now():
    return datetime.datetime.now().astimezone().isoformat(timespec="milliseconds")


def uses_module(blocks):
    for block in blocks:
        for item in getattr(block, "block", []) + getattr(block, "rescue", []) + getattr(block, "always", []):
            if hasattr(item, "block"):
                if uses_module([item]):
                    return True
            elif (getattr(item, "action", "") or "").split(".")[-1] in MODULES:
                return True
    return False


def is_taksor(task):
    return (task.action or "").split(".")[-1] in MODULES


# Outcomes that say what the printer did; any other failure while the run is being stopped is
# the stop's doing (the connection or taksor cut off), so its outcome is unknown.
DEFINITE_KINDS = ("refused", "no-ok", "mismatch", "port", "audit", "usage", "exec")


def cut_off(res, reason):
    """taksor ran and was stopped: by a signal (its own kind says so), or its connection closed
    under it (the rates action's kind cut-off; over a terminal, ssh's words for a session that had
    begun; a till not reached says otherwise)."""
    return res.get("kind") in ("stopped", "cut-off") or (
        res.get("kind") == "unreachable" and re.search(r"Shared connection to \S+ closed", reason or "") is not None)


def shop_of(host):
    """The till's shop, by the rule program_rates.yml makes its batches with."""
    return taksor.shop_of([g.name for g in host.get_groups()])


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "taksor_report"
    CALLBACK_NEEDS_ENABLED = False

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._started_at = datetime.datetime.now(datetime.timezone.utc)
        self._run = uuid.uuid4().hex
        self._sources = None  # the inventory's sources
        self._tills = {}      # name -> {"shop":, "set":}, in the play's order
        self._lines = {}      # name -> the report line written for it
        self._running = {}    # name -> the taksor task's set, while its result is due
        self._stop = None     # why the run stopped early, when something said so
        self._stopping = False  # a signal is stopping the run
        self._inventory = None
        self._path = None
        self._ended = False
        self._pid = os.getpid()
        atexit.register(self._at_exit)
        for number in (signal.SIGTERM, signal.SIGHUP):
            if signal.getsignal(number) in (signal.SIG_DFL, None):
                signal.signal(number, self._on_signal)
        # Ctrl+C reaches the SSH connections too: a result that comes back cut off is the stop's.
        if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            signal.signal(signal.SIGINT, self._on_signal)

    def _on_signal(self, number, _frame):
        if os.getpid() != self._pid:  # a worker forked from the controller: as it would without us
            if number == signal.SIGINT:
                raise KeyboardInterrupt
            signal.signal(number, signal.SIG_DFL)
            os.kill(os.getpid(), number)
            return
        self._stop = "interrupted" if number == signal.SIGINT else "stopped by signal %d" % number
        self._stopping = True
        raise KeyboardInterrupt

    # -- what the run is for

    def v2_playbook_on_play_start(self, play):
        tasks = list(play.pre_tasks) + list(play.tasks) + list(play.post_tasks)
        if not uses_module(tasks):
            return
        inventory = self._inventory = play.get_variable_manager()._inventory
        if self._sources is None:  # as ansible_inventory_sources gives them to the collection
            self._sources = list(getattr(inventory, "_sources", None) or [])
        variables = play.get_variable_manager().extra_vars
        for host in inventory.get_hosts(play.hosts, ignore_restrictions=True):
            if host.name not in self._tills:
                target = variables.get("taksor_set", host.get_vars().get("taksor_set"))
                self._tills[host.name] = {"shop": shop_of(host), "set": target}

    def v2_runner_on_start(self, host, task):
        if is_taksor(task):
            self._running[host.name] = True

    # -- outcomes

    def v2_runner_on_ok(self, result):
        if is_taksor(result._task):
            self._outcome(result, result._result.get("result", "done"), None)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        res = result._result
        if is_taksor(result._task):
            status = res.get("result") if res.get("result") in ("mismatch", "unreachable") else "failed"
            reason = (res.get("msg") or "").strip()
            if status == "unreachable" and reason.startswith("unreachable: "):
                reason = reason[len("unreachable: "):]
            self._outcome(result, status, reason)
        elif result._task.any_errors_fatal or result._task.run_once:
            # A check before the tills (the set, a stand-by): its reason is the run's.
            self._stop = res.get("msg", "a check failed")

    def v2_runner_on_unreachable(self, result):
        if is_taksor(result._task):
            # Cut off under taksor (the rates action says so) is not the same as never reached.
            kind = "cut-off" if result._result.get("kind") == "cut-off" else "unreachable"
            res = dict(result._result, kind=kind)
            self._outcome(result, "unreachable", (res.get("msg") or "unreachable").strip(), res)

    def _outcome(self, result, status, reason, res=None):
        res = res if res is not None else result._result
        name = result._host.name
        if status in ("failed", "unreachable") and (
                (self._stopping and res.get("kind") not in DEFINITE_KINDS) or cut_off(res, reason)):
            status, reason = "interrupted", self._interrupted(reason)
            res = dict(res, kind="interrupted", executed=None)
        self._running.pop(name, None)
        till = self._tills.setdefault(name, {"shop": None, "set": None})
        args = result._task.args or {}
        line = {
            "time": now(), "till": name, "shop": till["shop"],
            "set": res.get("set", args.get("set", till["set"])),
            "result": status, "reason": reason, "kind": res.get("kind") if reason is not None else None,
            "port": res.get("port", args.get("com")), "device": res.get("device", args.get("device")),
            "before": res.get("before"), "after": res.get("after"), "table": res.get("table"),
            "audit": res.get("audit"), "printer_date": res.get("printer_date"),
            "note": res.get("note", args.get("note")), "printer_error": res.get("printer_error"),
            # As taksor says it: null when nobody knows whether the rate packet was executed.
            "changed": res["executed"] if "executed" in res else bool(res.get("changed")),
        }
        self._write(line)

    def _interrupted(self, said=None):
        why = self._stop or ("stopped or cut off on the till" if said else "interrupted")
        reason = "the run stopped while taksor ran (%s): outcome unknown, read the till" % why
        return reason + ("; it said: " + said if said else "")

    def _open_report(self):
        """This run's own file: made new, never one that another run wrote."""
        stamp = self._started_at.strftime("%Y%m%dT%H%M%SZ")
        wanted = os.path.expanduser(self.get_option("path").replace("{time}", stamp))
        folder = os.path.dirname(wanted)
        if folder:
            os.makedirs(folder, exist_ok=True)
        stem, extension = os.path.splitext(wanted)
        number = 1
        while True:
            path = wanted if number == 1 else "%s-%d%s" % (stem, number, extension)
            try:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_APPEND | os.O_CLOEXEC, 0o644)
            except FileExistsError:
                number += 1
                continue
            os.close(fd)
            return path

    def _write(self, line):
        if self._path is None:
            self._path = self._open_report()
        line = dict(line, run=self._run, inventory=self._sources)
        # Written at once, synced at the end: a sync per till would hold up the results of the others.
        with open(self._path, "a", encoding="utf-8") as out:
            out.write(json.dumps(line, ensure_ascii=False) + "\n")
        self._lines[line["till"]] = line

    # -- the end, however it comes

    def v2_playbook_on_stats(self, stats):
        self._end(interrupted=False)

    def _at_exit(self):
        if os.getpid() == self._pid:
            self._end(interrupted=True)

    def _end(self, interrupted):
        if self._ended or not self._tills:
            return
        self._ended = True
        for name, till in self._tills.items():
            if name in self._lines:
                continue
            changed = False
            if name in self._running:
                status, changed = "interrupted", None
                reason = self._interrupted()
            else:
                status = "not run"
                why = self._stop or ("the run was interrupted" if interrupted else
                                     "the failure limit stopped the run (taksor_max_fail, or every till of a batch "
                                     "failed or was unreachable)")
                reason = "the run stopped before this till's batch" + (": " + why if why else "")
            self._write({"time": now(), "till": name, "shop": till["shop"], "set": till["set"],
                         "result": status, "reason": reason, "kind": status.replace(" ", "-"),
                         "port": None, "device": None, "before": None, "after": None, "table": None,
                         "audit": None, "printer_date": None, "note": None, "printer_error": None,
                         "changed": changed})
        with open(self._path, "a", encoding="utf-8") as out:
            os.fsync(out.fileno())
        self._display.display("TAKSOR: every till (report: %s)" % self._path)
        for name in self._tills:
            line = self._lines[name]
            text = "%s: %s" % (name, line["result"])
            if line["reason"]:
                text += ": " + line["reason"]
            if line["kind"] and line["kind"] not in (line["result"], line["result"].replace(" ", "-")):
                text += " [%s]" % line["kind"]
            if line["changed"] and line["result"] not in ("programmed", "would-program"):
                text += " (a rate packet was executed)"
            elif line["changed"] is None and line["result"] == "failed":
                text += " (whether the rate packet was executed is not known: read the till)"
            if line["audit"] and line["audit"] not in ("written", "off"):
                text += " (audit record %s)" % line["audit"]
            self._display.display(text)
