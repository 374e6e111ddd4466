#!/usr/bin/python3
# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""Ansible module: a till's VAT rate table, read or programmed by taksor's scripted actions."""

from __future__ import annotations

DOCUMENTATION = r"""
---
module: taksor_rates
short_description: Program or read the VAT rate table of a till's fiscal printer
version_added: "1.0.0"
description:
  - Runs taksor on the till as a scripted action with C(--json) and returns its result.
  - With I(state=programmed) the table is read first and written only when it does not hold
    I(set) on every slot the printer has (C(unchanged)), then read back and compared
    (C(programmed), or C(mismatch) when the read-back differs).
  - With I(state=read) the table is only read; nothing is ever written.
  - Every rate change leaves taksor's audit record on the till (see I(audit)).
options:
  set:
    description:
      - The rate set to program. C(new) is 23, 8, 0, 5 %, C(old) is 22, 7, 0, 3 %.
      - Required with I(state=programmed).
    type: str
    choices: [new, old]
  state:
    description:
      - C(programmed) makes the printer hold I(set); C(read) only reads the table.
    type: str
    choices: [programmed, read]
    default: programmed
  com:
    description: The COM number the printer is on (COM1..COM4 are /dev/ttyS0..ttyS3).
    type: int
    choices: [1, 2, 3, 4]
    default: 1
  device:
    description:
      - The device behind I(com), for a USB adapter; prefer its /dev/serial/by-id name.
      - Left out, taksor's own mapping stands (its configuration, else ttyS0..ttyS3).
    type: str
  force:
    description: Write the set even when the table already holds it.
    type: bool
    default: false
  note:
    description:
      - A ticket number or the technician's mark, kept in taksor's audit record and returned.
      - Passed to taksor only when the installed taksor takes C(--note); otherwise it is
        returned (and kept in the run's report) with a warning.
    type: str
  audit:
    description:
      - The audit record file on the till. Left out, taksor's own choice stands
        (its configuration, else ~/.local/state/taksor/audit.jsonl).
    type: path
  timeout:
    description:
      - Seconds taksor may take. Then it is stopped with SIGTERM (it closes and unlocks the
        port), SIGKILL 5 s later, and the till fails with kind C(timeout).
    type: int
    default: 120
  executable:
    description: The taksor program on the till.
    type: str
    default: taksor
attributes:
  check_mode:
    description: Runs taksor with C(--check), which writes nothing.
    support: full
    details: C(changed) is true for a till that would be programmed (result C(would-program)).
  diff_mode:
    description: The table before and after (in check mode, the table it would hold).
    support: full
  platform:
    description: Target OS/families that can be operated against.
    platforms: posix
    support: full
notes:
  - The user Ansible logs in as must be able to open the port (on Debian, the C(dialout) group).
  - C(changed) is true whenever a rate packet was executed, a C(mismatch) included.
  - A failure carries taksor's reason as the menu words it in C(msg) and its class in C(kind).
author:
  - TAKSOR developers
"""

EXAMPLES = r"""
- name: Program the new rates on COM1
  taksor_rates:
    set: new

- name: Program the old rates through a USB adapter, with the ticket in the record
  taksor_rates:
    set: old
    com: 2
    device: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XQ2-if00-port0
    note: "ticket 4711"

- name: Read the table only
  taksor_rates:
    state: read
  register: rates
"""

RETURN = r"""
result:
  description: >-
    taksor's result: read, unchanged, would-program, programmed, mismatch or failed;
    C(timeout) when taksor was stopped at I(timeout) before it gave one.
  returned: always
  type: str
  sample: programmed
set:
  description: The target set (null for I(state=read)).
  returned: always
  type: str
  sample: new
port:
  description: The COM number.
  returned: always
  type: int
  sample: 1
device:
  description: The device taksor used for the port.
  returned: when taksor gave a result
  type: str
  sample: /dev/ttyUSB0
table:
  description: The table read, for I(state=read); a rate in per cent, null for a slot not in use, "exempt".
  returned: state=read
  type: list
  sample: [23, 8, 0, 5, null, null, "exempt"]
before:
  description: The table read before writing (null when it could not be read).
  returned: state=programmed
  type: list
  sample: [22, 7, 0, 3, null, null, "exempt"]
after:
  description: The table read back after writing; null when nothing was written.
  returned: state=programmed
  type: list
  sample: [23, 8, 0, 5, null, null, "exempt"]
audit:
  description: The audit record's status, "written", "off" or "failed, REASON"; null when no record was due.
  returned: always
  type: str
  sample: written
printer_date:
  description: The printer's own date (YYYY-MM-DD), when taksor read it.
  returned: always
  type: str
  sample: "2027-01-01"
note:
  description: The note given.
  returned: always
  type: str
kind:
  description: The failure's class (port, no-answer, refused, reply, mismatch, timeout, usage, ...).
  returned: failed
  type: str
  sample: refused
code:
  description: The library's result code.
  returned: failed, when taksor gave one
  type: int
printer_error:
  description: The printer's error number, when it refused.
  returned: failed, when the printer gave one
  type: int
  sample: 37
rc:
  description: taksor's exit status.
  returned: always
  type: int
cmd:
  description: The command run.
  returned: always
  type: list
stderr:
  description: taksor's human text.
  returned: always
  type: str
"""

import json
import shlex
import signal
import subprocess

SETS = {"new": [23, 8, 0, 5, None, None, "exempt"], "old": [22, 7, 0, 3, None, None, "exempt"]}
KILL_AFTER = 5  # seconds between SIGTERM and SIGKILL at the time bound
NO_NOTE = "taksor-rates: this taksor takes no --note"

ARGUMENT_SPEC = dict(
    set=dict(type="str", choices=["new", "old"]),
    state=dict(type="str", choices=["programmed", "read"], default="programmed"),
    com=dict(type="int", choices=[1, 2, 3, 4], default=1),
    device=dict(type="str"),
    force=dict(type="bool", default=False),
    note=dict(type="str"),
    audit=dict(type="path"),
    timeout=dict(type="int", default=120),
    executable=dict(type="str", default="taksor"),
)
REQUIRED_IF = [("state", "programmed", ["set"])]


def rate_text(rate):
    if rate is None:
        return "nie używana"
    if rate == "exempt":
        return "zwolniona"
    return "%.1f %%" % rate


def table_text(table):
    if table is None:
        return "(not read)\n"
    return "".join("Stawka %s:   %s\n" % (chr(ord("A") + i), rate_text(r)) for i, r in enumerate(table))


def set_on(table, set_name):
    """The table the printer would hold with the set written: the set's slots, as many as it has."""
    wanted = SETS[set_name]
    return [wanted[i] if i < len(wanted) else None for i in range(len(table))]


def taksor_argv(p, check_mode, with_note):
    argv = [p["executable"]]
    if p["device"]:
        argv += ["--com", "%d=%s" % (p["com"], p["device"])]
    if p["audit"]:
        argv += ["--audit", p["audit"]]
    if p["note"] and with_note:
        argv += ["--note", p["note"]]
    if p["state"] == "read":
        argv += ["--read"]
    else:
        argv += ["--program", p["set"]]
        if check_mode:
            argv += ["--check"]
        if p["force"]:
            argv += ["--force"]
    return argv + ["--json", str(p["com"])]


def shell_command(p, check_mode):
    """One shell line for the till: taksor under coreutils' timeout, --note only where taken.

    timeout sends SIGTERM at the bound (taksor closes and unlocks the port), SIGKILL a little later;
    --foreground keeps taksor in the caller's process group, so that a Ctrl+C reaches it too.
    """
    bound = ["timeout", "--foreground", "--signal=TERM", "--kill-after=%d" % KILL_AFTER, str(p["timeout"])]
    plain = shlex.join(bound + taksor_argv(p, check_mode, False))
    if not p["note"]:
        return plain
    return "if %s --help 2>/dev/null | grep -q -e --note; then exec %s; else echo %s >&2; exec %s; fi" % (
        shlex.quote(p["executable"]), shlex.join(bound + taksor_argv(p, check_mode, True)),
        shlex.quote(NO_NOTE), plain)


def json_line(stdout):
    for line in reversed(stdout.splitlines()):
        if line.startswith("{"):
            try:
                return json.loads(line)
            except ValueError:
                return None
    return None


def outcome(p, check_mode, diff, rc, stdout, stderr, stopped):
    """(message, return values): message is None when the till did what was asked."""
    reading = p["state"] == "read"
    found = json_line(stdout) or {}
    error = found.get("error") or {}
    ret = dict(
        result=found.get("result", "failed"),
        set=None if reading else p["set"],
        port=found.get("port", p["com"]),
        audit=found.get("audit"),
        printer_date=found.get("printer_date"),
        note=found.get("note", p["note"]),
        rc=rc, stderr=stderr,
    )
    if found.get("device") is not None:
        ret["device"] = found["device"]
    if reading:
        ret["table"] = found.get("table")
        ret["changed"] = False
    else:
        ret["before"] = found.get("before")
        ret["after"] = found.get("after")
        # Check mode reports what a real run would change, as core modules do.
        ret["changed"] = ret["result"] == "would-program" if check_mode else bool(found.get("changed"))
        if diff and ret["before"] is not None:
            after = ret["after"]
            if after is None:
                after = set_on(ret["before"], p["set"]) if ret["result"] == "would-program" else ret["before"]
            header = "%s COM%d" % (ret.get("device", ""), ret["port"])
            ret["diff"] = dict(before=table_text(ret["before"]), after=table_text(after),
                               before_header=header + " before", after_header=header + " after")

    if rc == 0 and not stopped and found:
        return None, ret

    for key in ("code", "printer_error"):
        if error.get(key) is not None:
            ret[key] = error[key]
    if error.get("text"):
        msg, kind = error["text"], error.get("kind", "failed")
    elif stderr.strip():
        msg, kind = stderr.strip().splitlines()[-1], "usage" if rc == 2 else "failed"
    else:
        msg, kind = "exit status %d" % rc, "failed"
    if rc == 127 and not found:
        kind = "exec"
    if stopped:
        bound = "no result within %d s, stopped" % p["timeout"]
        msg = "%s: %s" % (bound, error["text"]) if error.get("text") else bound
        kind = "timeout"
        if not found:
            ret["result"] = "timeout"
    ret["kind"] = kind
    return msg, ret


def takes_note(executable):
    try:
        shown = subprocess.run([executable, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=10, check=False)
    except (OSError, subprocess.SubprocessError):
        return False
    return "--note" in shown.stdout


def run_bounded(argv, seconds):
    """taksor's (rc, stdout, stderr, stopped): SIGTERM at the bound, SIGKILL a little later."""
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        out, err = process.communicate(timeout=seconds)
        return process.returncode, out, err, False
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGTERM)
        try:
            out, err = process.communicate(timeout=KILL_AFTER)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
        return process.returncode, out, err, True


def main():
    # Imported here so that the action plugin of the same name can use this file's functions
    # on the control machine without loading Ansible's module runtime.
    from ansible.module_utils.basic import AnsibleModule

    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, required_if=REQUIRED_IF, supports_check_mode=True)
    p = module.params
    noted = bool(p["note"]) and takes_note(p["executable"])
    if p["note"] and not noted:
        module.warn("this taksor takes no --note: the note is in the run's report only")
    argv = taksor_argv(p, module.check_mode, noted)
    try:
        rc, out, err, stopped = run_bounded(argv, p["timeout"])
    except OSError as e:
        rc, out, err, stopped = 127, "", "taksor could not be started: %s" % e, False
    msg, ret = outcome(p, module.check_mode, module._diff, rc, out, err, stopped)
    ret["cmd"] = argv
    if msg is None:
        module.exit_json(**ret)
    module.fail_json(msg=msg, **ret)


if __name__ == "__main__":
    main()
