# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""The rates_info task run from the control machine, as the rates task is."""

from __future__ import annotations

from ansible_collections.zefirkas.taksor.plugins.action.rates import ActionModule as ProgramAction


class ActionModule(ProgramAction):
    READING = True
