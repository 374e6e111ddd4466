# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""The taksor_rates task run from the control machine: one shell command per till.

The module (library/taksor_rates.py) holds the options and the reading of taksor's result; this
plugin runs the same taksor command over the task's connection instead of sending a Python
module: no interpreter on the till, one round trip, a fraction of the work per till. A till that
cannot be reached fails the task (kind unreachable), so that it counts toward
max_fail_percentage like any till that was not programmed.
"""

from __future__ import annotations

import importlib.util

from ansible.errors import AnsibleActionFail, AnsibleConnectionFailure
from ansible.plugins.action import ActionBase
from ansible.plugins.loader import module_loader

_shared = None


def shared():
    """The module file's own functions, loaded once per process."""
    global _shared  # a cache of a file's code, not state
    if _shared is None:
        path = module_loader.find_plugin("taksor_rates")
        if path is None:
            raise AnsibleActionFail("taksor_rates: the module file (library/taksor_rates.py) is not found")
        found = importlib.util.spec_from_file_location("taksor_rates_module", path)
        loaded = importlib.util.module_from_spec(found)
        found.loader.exec_module(loaded)
        _shared = loaded
    return _shared


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        m = shared()
        _, p = self.validate_argument_spec(argument_spec=m.ARGUMENT_SPEC, required_if=m.REQUIRED_IF)
        check = bool(self._task.check_mode)
        diff = bool(self._task.diff)
        try:
            ran = self._low_level_execute_command(m.shell_command(p, check))
        except AnsibleConnectionFailure as e:
            result.update(failed=True, changed=False, kind="unreachable", result="unreachable",
                          msg="unreachable: %s" % str(e).strip(), set=p["set"], port=p["com"],
                          note=p["note"], audit=None, printer_date=None)
            return result
        stderr = ran.get("stderr", "")
        if m.NO_NOTE in stderr:
            stderr = "\n".join(line for line in stderr.splitlines() if line != m.NO_NOTE)
            result.setdefault("warnings", []).append(
                "this taksor takes no --note: the note is in the run's report only")
        rc = ran.get("rc", 1)
        # coreutils' timeout: 124 when the bound was reached, 137 when SIGKILL was needed.
        stopped = rc in (124, 137)
        msg, ret = m.outcome(p, check, diff, rc, ran.get("stdout", ""), stderr, stopped)
        result.update(ret)
        result["cmd"] = m.taksor_argv(p, check, bool(p["note"]) and m.NO_NOTE not in ran.get("stderr", ""))
        if msg is not None:
            result.update(failed=True, msg=msg)
        return result
