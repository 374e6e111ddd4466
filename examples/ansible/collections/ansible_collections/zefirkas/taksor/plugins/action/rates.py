# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""The rates task run from the control machine: one command per till over the task's connection
(sh on a POSIX till, PowerShell on a Windows one), instead of a Python module sent and started
there: no interpreter on the till, one round trip. The command runs without a terminal, so
taksor's stdout (its JSON) and stderr (its reason) come back apart."""

from __future__ import annotations

from ansible.errors import AnsibleConnectionFailure
from ansible.plugins.action import ActionBase
from ansible_collections.zefirkas.taksor.plugins.module_utils import taksor


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _supports_check_mode = True
    READING = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        spec = taksor.READ_SPEC if self.READING else taksor.PROGRAM_SPEC
        _, params = self.validate_argument_spec(argument_spec=spec)
        windows = getattr(self._connection._shell, "_IS_WINDOWS", False)
        p = dict(params, executable=params["executable"] or ("taksor.exe" if windows else "taksor"))
        check = bool(self._task.check_mode)
        argv = taksor.taksor_argv(p, self.READING, check)
        build = taksor.powershell_command if windows else taksor.posix_command
        base = dict(result="failed", changed=False, port=p["com"])
        if not self.READING:
            base.update(set=p["set"], note=p["note"])
        try:
            # Not "sudoable" unless become is asked for: over SSH that is what leaves out -tt, the
            # terminal that would merge taksor's stderr into its stdout.
            ran = self._low_level_execute_command(build(argv, p["timeout"]),
                                                  sudoable=bool(self._play_context.become))
        except AnsibleConnectionFailure as e:
            result.update(base, unreachable=True, kind="unreachable", msg=str(e).strip())
            return result
        rc = ran.get("rc", 1)
        said, stderr = taksor.checks_said(ran.get("stderr", ""))
        if said:
            msg, kind = taksor.check_failure(said, p["executable"])
            result.update(base, failed=True, msg=msg, kind=kind, rc=rc, stderr=stderr)
            return result
        msg, ret = taksor.outcome(p, self.READING, check, bool(self._task.diff), rc, ran.get("stdout", ""),
                                  stderr, rc in taksor.STOPPED)
        result.update(ret)
        result["cmd"] = [str(word) for word in argv]
        if msg is not None:
            result.update(failed=True, msg=msg)
        return result
