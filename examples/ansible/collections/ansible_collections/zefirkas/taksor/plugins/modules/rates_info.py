#!/usr/bin/python
# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""Ansible module: a till's VAT rate table, read by taksor's scripted action."""

from __future__ import annotations

DOCUMENTATION = r"""
---
module: rates_info
short_description: Read the VAT rate table of a till's fiscal printer
version_added: "1.0.0"
description:
  - Runs taksor on the till as a scripted action (C(--read --json)) and returns the table.
    Nothing is ever written to the printer.
options:
  com:
    description: The COM number the printer is on (COM1..COM4 are /dev/ttyS0..ttyS3).
    type: int
    choices: [1, 2, 3, 4]
    default: 1
  device:
    description: The device behind I(com), for a USB adapter; prefer its /dev/serial/by-id name.
    type: str
  timeout:
    description: Seconds taksor may take; then it is stopped and the till fails with kind C(timeout).
    type: int
    default: 120
  executable:
    description: The taksor program on the till (default C(taksor), on Windows C(taksor.exe)).
    type: str
  audit:
    description:
      - The audit record file on the till, as the till names it, as for M(zefirkas.taksor.rates). The
        read completes that record's changes whose outcome was not known, with a C(found) line (a
        C(seen) line while the printer may still take the change). A leading C(~) is the till's home,
        expanded on the till (on Windows, C(%VARIABLES%) too).
      - Left out, taksor's own choice stands (its configuration, else ~/.local/state/taksor/audit.jsonl;
        on Windows %LOCALAPPDATA%\taksor\audit.jsonl).
    type: str
attributes:
  check_mode:
    description: A read writes nothing; it runs in check mode as it does otherwise.
    support: full
  diff_mode:
    description: Nothing changes, so there is no diff.
    support: none
  platform:
    description: Target OS/families that can be operated against.
    platforms: [posix, windows]
    support: full
    details: Windows tills need the action plugin (the task run through Ansible, as a playbook does).
notes:
  - The user Ansible logs in as must be able to open the port (on Debian, the C(dialout) group).
author:
  - TAKSOR developers (@taksor)
"""

EXAMPLES = r"""
- name: Read the table
  zefirkas.taksor.rates_info:
    com: 2
  register: rates
"""

RETURN = r"""
result:
  description: C(read), C(failed), or C(timeout) when taksor was stopped before it gave one.
  returned: always
  type: str
  sample: read
table:
  description: The table read, slot A first; a rate in per cent, null for a slot not in use, "exempt".
  returned: when taksor ran
  type: list
  elements: raw
  sample: [23, 8, 0, 5, null, null, "exempt"]
port:
  description: The COM number.
  returned: always
  type: int
device:
  description: The device taksor used for the port.
  returned: when taksor gave a result
  type: str
printer_date:
  description: The printer's own date (YYYY-MM-DD), null when taksor did not read it.
  returned: when taksor ran
  type: str
kind:
  description: The failure's class (port, no-answer, reply, timeout, exec, version, unreachable, ...).
  returned: failed or unreachable
  type: str
code:
  description: The library's result code.
  returned: failed, when taksor gave one
  type: int
rc:
  description: The exit status of the command on the till.
  returned: when the till was reached
  type: int
cmd:
  description: taksor's command line as passed.
  returned: when taksor ran
  type: list
  elements: str
stderr:
  description: taksor's human text, apart from its JSON.
  returned: when the till was reached
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zefirkas.taksor.plugins.module_utils.taksor import READ_OPTIONS, module_main


def main():
    module_main(AnsibleModule(argument_spec=READ_OPTIONS, supports_check_mode=True), reading=True)


if __name__ == "__main__":
    main()
