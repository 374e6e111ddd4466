#!/usr/bin/python
# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""Ansible module: a till's VAT rate table programmed by taksor's scripted action."""

from __future__ import annotations

DOCUMENTATION = r"""
---
module: rates
short_description: Program the VAT rate table of a till's fiscal printer
version_added: "1.0.0"
description:
  - Runs taksor on the till as a scripted action (C(--program SET --json)) and returns its result.
  - The table is read first and written only when it does not hold I(set) on every slot the
    printer has (C(unchanged)), then read back and compared (C(programmed), or C(mismatch) when
    the read-back differs).
  - Every rate change leaves taksor's audit record on the till (see I(audit)).
  - Before the action, the till's taksor is asked for its version and options; a taksor too old
    for an option the task needs fails the task, naming its version and the one needed, and
    nothing is run.
  - To read a table only, use M(zefirkas.taksor.rates_info).
options:
  set:
    description: The rate set to program. C(new) is 23, 8, 0, 5 %, C(old) is 22, 7, 0, 3 %.
    type: str
    choices: [new, old]
    required: true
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
    description: A ticket number or the technician's mark, kept in taksor's audit record and returned.
    type: str
  audit:
    description:
      - The audit record file on the till, as the till names it. A leading C(~) is the till's home,
        expanded on the till (on Windows, C(%VARIABLES%) too), never on the control machine.
      - Left out, taksor's own choice stands (its configuration, else ~/.local/state/taksor/audit.jsonl;
        on Windows %LOCALAPPDATA%\taksor\audit.jsonl).
    type: str
  timeout:
    description:
      - Seconds taksor may take. Then it is stopped with SIGTERM (it closes and unlocks the
        port), SIGKILL 5 s later, and the till fails with kind C(timeout). On Windows it is ended.
    type: int
    default: 120
  executable:
    description: The taksor program on the till (default C(taksor), on Windows C(taksor.exe)).
    type: str
attributes:
  check_mode:
    description: Runs taksor with C(--check), which writes nothing.
    support: full
    details:
      - C(changed) is true for a till that would be programmed (result C(would-program)).
      - "Check mode sends no rate packet, so it cannot know that the printer would refuse one (a
        daily report due), and such a till says C(would-program) too."
  diff_mode:
    description: The table before and after (in check mode, the table it would hold).
    support: full
  platform:
    description: Target OS/families that can be operated against.
    platforms: [posix, windows]
    support: full
    details: Windows tills need the action plugin (the task run through Ansible, as a playbook does).
notes:
  - The user Ansible logs in as must be able to open the port (on Debian, the C(dialout) group).
  - C(changed) is true whenever a rate packet was executed, a C(mismatch) included.
  - A failure carries taksor's reason as the menu words it in C(msg) and its class in C(kind).
  - An unreachable till is reported unreachable, as by any module.
author:
  - TAKSOR developers (@taksor)
"""

EXAMPLES = r"""
- name: Program the new rates on COM1
  zefirkas.taksor.rates:
    set: new

- name: Program the old rates through a USB adapter, with the ticket in the record
  zefirkas.taksor.rates:
    set: old
    com: 2
    device: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XQ2-if00-port0
    note: "ticket 4711"
    audit: ~/records/audit.jsonl
"""

RETURN = r"""
result:
  description: >-
    taksor's result: unchanged, would-program, programmed, mismatch or failed;
    C(timeout) when taksor was stopped at I(timeout) before it gave one.
  returned: always
  type: str
  sample: programmed
set:
  description: The target set.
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
before:
  description: The table read before writing; null when it could not be read.
  returned: when taksor ran
  type: list
  elements: raw
  sample: [22, 7, 0, 3, null, null, "exempt"]
after:
  description: >-
    The table read after the rate packet: the new table, or (refused, not confirmed) the table the
    printer still holds; null when no rate packet was sent (unchanged, would-program, a failure before it).
  returned: when taksor ran
  type: list
  elements: raw
  sample: [23, 8, 0, 5, null, null, "exempt"]
executed:
  description: >-
    Whether the printer executed the rate packet, as taksor says it (its JSON's C(changed)): true,
    false (it holds what it held before, or nothing was sent), or null when nobody knows (no answer,
    the line lost, a stop, not confirmed; read the till). C(changed) is false then, and the task failed.
  returned: when the till was reached
  type: bool
  sample: true
audit:
  description: The audit record's status, "written", "off" or "failed, REASON"; null when no record was due.
  returned: when taksor ran
  type: str
  sample: written
printer_date:
  description: The printer's own date (YYYY-MM-DD), null when taksor did not read it.
  returned: when taksor ran
  type: str
  sample: "2027-01-01"
note:
  description: The note given.
  returned: always
  type: str
kind:
  description: >-
    The failure's class (port, no-answer, refused, no-ok, reply, mismatch, audit, timeout, usage,
    exec when taksor could not be run, version when it is too old, unreachable, cut-off when the
    connection closed while taksor ran: it was hung up on the till, its outcome is unknown).
  returned: failed or unreachable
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
  description: The exit status of the command on the till (taksor's, or the till-side checks').
  returned: when the till was reached
  type: int
cmd:
  description: taksor's command line as passed (paths as written, expanded on the till).
  returned: when taksor ran
  type: list
  elements: str
stderr:
  description: taksor's human text, apart from its JSON.
  returned: when the till was reached
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zefirkas.taksor.plugins.module_utils.taksor import PROGRAM_OPTIONS, module_main


def main():
    module_main(AnsibleModule(argument_spec=PROGRAM_OPTIONS, supports_check_mode=True), reading=False)


if __name__ == "__main__":
    main()
