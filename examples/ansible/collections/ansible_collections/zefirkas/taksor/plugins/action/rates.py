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
        options = taksor.READ_OPTIONS if self.READING else taksor.PROGRAM_OPTIONS
        _, params = self.validate_argument_spec(argument_spec=options)
        windows = getattr(self._connection._shell, "_IS_WINDOWS", False)
        p = dict(params, executable=params["executable"] or ("taksor.exe" if windows else "taksor"))
        check = bool(self._task.check_mode)
        argv = taksor.taksor_argv(p, self.READING, check)
        become = bool(self._play_context.become)
        if windows:
            command = taksor.powershell_command(argv, p["timeout"])
        else:
            # Over SSH without a terminal nothing tells taksor that the connection went away but its
            # stdin ending (with become, the terminal's hang-up does, and stdin carries the password).
            command = taksor.posix_command(argv, p["timeout"], hang_up_with_stdin=(
                self._connection.transport == "ssh" and not become))
        base = dict(result="failed", changed=False, port=p["com"])
        if not self.READING:
            base.update(set=p["set"], note=p["note"])
        try:
            # Not "sudoable" unless become is asked for: over SSH that is what leaves out -tt, the
            # terminal that would merge taksor's stderr into its stdout.
            ran = self._low_level_execute_command(command, sudoable=become)
        except AnsibleConnectionFailure as e:
            said = str(e).strip()
            if taksor.started(said):
                # Reached, and cut off under taksor: its outcome is in the till's record.
                said = said.replace(taksor.MARK + taksor.RUNNING, "").strip()
                result.update(base, unreachable=True, kind="cut-off", msg=(
                    "the connection closed while taksor ran on the till, outcome unknown: read the till (%s)"
                    % said))
            else:
                result.update(base, unreachable=True, kind="unreachable", msg=said)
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
