# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""Filters for the playbooks: each till's shop, the batches of whole shops, who must stand by, and
where a Windows till's record is."""

from __future__ import annotations

from ansible.errors import AnsibleFilterError
from ansible_collections.zefirkas.taksor.plugins.module_utils import taksor


def _shop(groups, till):
    return taksor.shop_of([name for name, members in groups.items() if till in members])


def shop_batches(tills, groups, batch, chosen):
    """serial's batch sizes: whole shops side by side (or one shop a batch); an error names the reason."""
    chosen = set(chosen)
    run = [(till, _shop(groups, till)) for till in tills if till in chosen]
    try:
        return taksor.shop_batches(run, batch)
    except ValueError as e:
        raise AnsibleFilterError(str(e)) from e


def till_shops(tills, groups):
    """{shop: [tills]} in the tills' order; a till with no shop under None."""
    shops = {}
    for till in tills:
        shops.setdefault(_shop(groups, till), []).append(till)
    return shops


def shops_by_till(groups):
    """{till: its shop, or None}, for every till in the inventory's groups."""
    tills = {till for name, members in groups.items() if name not in ("all", "ungrouped") for till in members}
    return {till: _shop(groups, till) for till in sorted(tills)}


def shared_records(tills, hostvars):
    """The record files that several tills of the run would share on one machine, as sentences."""
    triples = []
    for till in tills:
        v = hostvars[till]
        connection = v.get("ansible_connection") or "ssh"
        machine = "the control machine" if connection == "local" else "%s@%s:%s" % (
            v.get("ansible_user") or "", v.get("ansible_host") or till, v.get("ansible_port") or 22)
        triples.append((till, machine, v.get("taksor_audit")))
    return taksor.shared_records(triples)


class FilterModule:
    def filters(self):
        return {"shop_batches": shop_batches, "till_shops": till_shops, "shared_records": shared_records,
                "shops_by_till": shops_by_till, "windows_record_command": taksor.windows_record_command}
