#!/usr/bin/env python3
"""Sixty tills over real SSH, in fifteen shops of four: one printer silent (taksor's own 20 s wait
for an answer), one asking for OK that nobody gives (the printer's 15 s), every printer paced at
9600 baud. Times program_rates.yml with the shops side by side (the default), one shop at a time
(taksor_batch=shop), and the floor: the same taksor command for every till, each over its own ssh,
in one `xargs -P 60` run. As root (it makes an SSH user and starts sshd, as the fleet tests do).

usage: bench/fleet_shops_bench.py BUILD_DIR [RUNS]
"""
import os
import shlex
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fleet"))
import fleet_fixture as fx  # noqa: E402

SHOPS, PER_SHOP = 15, 4
SILENT, UNCONFIRMED = "kasa3.shop03", "kasa2.shop11"


def main():
    build, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 2
    fx.configure([os.path.join(build, "app", "taksor"), os.path.join(build, "emulator", "fiscal-printer-emulator"),
                  os.path.join(HERE, "..", "examples", "ansible"), "/tmp"])
    f = fx.Fleet("taksor-shops-bench-", till_user_home=True)
    user = fx.SshUser(f.till_home)
    names = ["kasa%d.shop%02d" % (t, s) for s in range(1, SHOPS + 1) for t in range(1, PER_SHOP + 1)]
    addresses = {name: "127.0.1.%d" % (10 + i) for i, name in enumerate(names)}
    sshd = fx.Sshd(f.folder, list(addresses.values()))
    try:
        for name in names:
            faults = ["--paced"] + (["--silent"] if name == SILENT else ["--ask-ok"] if name == UNCONFIRMED else [])
            till = f.add(name, "shop_" + name.split(".")[1], faults, **sshd.host_variables(addresses[name]))
            os.chown(till.pty, 0, __import__("grp").getgrnam("dialout").gr_gid)
            os.chmod(till.pty, 0o660)
        f.write_inventory(ansible_ssh_timeout=10, taksor_timeout=60)
        records = os.path.join(f.till_home, "records")
        for folder in [records] + [os.path.join(records, n) for n in os.listdir(records)]:
            user.own(folder, 0o700)
        ssh = ["ssh", "-p", str(sshd.port), "-i", sshd.client_key, "-o", "UserKnownHostsFile=" + sshd.known_hosts,
               "-o", "StrictHostKeyChecking=yes", "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes"]
        lines = []
        for name in names:
            remote = shlex.join([f.wrapper, "--com", "1=" + f.tills[name].link, "--audit", f.record_path(name),
                                 "--program", "new", "--json", "1"])
            lines.append(shlex.join(ssh + ["%s@%s" % (fx.SSH_USER, addresses[name]), remote]))
        floor_script = os.path.join(f.folder, "floor.txt")
        with open(floor_script, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")

        def reset():
            if os.path.exists(f.report):
                os.unlink(f.report)
            for name in names:
                if name not in (SILENT, UNCONFIRMED):
                    f.direct(name, "--program", "old")

        def timed(what, argv, env=None):
            reset()
            load = os.getloadavg()[0]
            start = time.monotonic()
            run = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=600, check=False)
            took = time.monotonic() - start
            programmed = run.stdout.count('"result":"programmed"') if what == "floor" else \
                sum(1 for line in f.report_lines() if line["result"] == "programmed")
            print("%-28s %6.2f s   programmed %d of %d   load %.1f" % (what, took, programmed, len(names), load),
                  flush=True)
            return took

        playbook = ["ansible-playbook", "-i", f.inventory, os.path.join(fx.EXAMPLES, "program_rates.yml"),
                    "-e", "taksor_set=new", "-e", "taksor_max_fail=100"]
        env = dict(f.environment, ANSIBLE_FORKS="50")  # as the shipped ansible.cfg has it
        results = {"floor": [], "shops side by side": [], "one shop at a time": []}
        for _ in range(runs):
            results["floor"].append(timed("floor", ["sh", "-c", "xargs -P 60 -d '\\n' -I{} sh -c {} < %s"
                                                % shlex.quote(floor_script)]))
            results["shops side by side"].append(timed("shops side by side", playbook, env))
        results["one shop at a time"].append(timed("one shop at a time", playbook + ["-e", "taksor_batch=shop"], env))
        floor = min(results["floor"])
        for what, times in results.items():
            print("%-28s best %.2f s, %.2f x the best floor" % (what, min(times), min(times) / floor))
    finally:
        f.close()
        sshd.stop()
        fx.SshUser.remove()


if __name__ == "__main__":
    main()
