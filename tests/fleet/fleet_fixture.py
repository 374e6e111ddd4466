"""What the fleet tests share: emulated tills, an inventory, ansible-playbook, an sshd of their own.

Each till is a fiscal-printer-emulator on a pseudo-terminal, reached through a symlink in the
test's folder (as a till reaches its adapter through /dev/serial/by-id). taksor runs through a
wrapper that maps every COM number to a missing path before the till's own mapping, so nothing
here can open a real serial port.
"""
import fcntl
import json
import os
import pwd
import grp
import re
import shutil
import socket
import subprocess
import tempfile
import time

DEADLINE = 90  # seconds any one step may take at most
# A user of this run's own: two runs at once (two build trees, two sessions) make and remove
# their own users and never each other's.
SSH_USER_PREFIX = "taksor-fleet-"
SSH_USER = SSH_USER_PREFIX + str(os.getpid())
MISSING = "/nonexistent/taksor-fleet-com%d"


def wait_for(condition, what, seconds=DEADLINE):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Till:
    """One emulated printer behind `link`; `faults` are the emulator's options."""

    def __init__(self, folder, name, faults=(), device=True):
        self.name = name
        self.link = os.path.join(folder, name + ".tty")
        self.process = None
        self.faults = list(faults)
        if device:
            self.start()

    def start(self):
        self.process = subprocess.Popen([EMULATOR, "--pty", *self.faults], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True)
        path = self.process.stdout.readline().strip()  # the emulator's first line; it then serves
        if not path.startswith("/dev/"):
            raise RuntimeError("emulator gave no pty: %r" % path)
        self.pty = path
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(path, self.link)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=DEADLINE)
            self.process.stdout.close()
            self.process = None


def keypad(path, line):
    """A line to an emulator's keypad (its control socket) and the display it answers with."""
    with socket.socket(socket.AF_UNIX) as keys:
        keys.settimeout(10)
        keys.connect(path)
        keys.sendall(line.encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = keys.recv(256)
            if not chunk:
                break
            answer += chunk
    return answer.decode().strip()


def port_is_free(link):
    """True when nobody holds the port's lock: what a second taksor would find."""
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


class Holder:
    """Holds a till's port as another program would (flock), so that taksor finds it busy."""

    def __init__(self, link):
        self.fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def release(self):
        os.close(self.fd)


NEW = [23, 8, 0, 5, None, None, "exempt"]
OLD = [22, 7, 0, 3, None, None, "exempt"]


def configure(arguments):
    """The tests' command line, TAKSOR EMULATOR EXAMPLES_DIR ARTIFACT_DIR: (examples, artifacts)."""
    global TAKSOR, EMULATOR, EXAMPLES  # set once, before any test, from the command line
    TAKSOR, EMULATOR, EXAMPLES, artifacts = (os.path.abspath(a) for a in arguments)
    return EXAMPLES, artifacts


class Fleet:
    """A folder with tills, their inventory and the environment ansible-playbook runs in."""

    def __init__(self, prefix, till_user_home=False):
        self.folder = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.folder, 0o755)  # the SSH user walks through it to the tills' links
        self.tills = {}
        self.hosts = {}
        self.holders = []
        os.makedirs(os.path.join(self.folder, "bin"))
        self.taksor = os.path.join(self.folder, "bin", "taksor")
        shutil.copy(TAKSOR, self.taksor)
        os.chmod(self.taksor, 0o755)
        self.wrapper = os.path.join(self.folder, "bin", "taksor-fleet")
        mapped = " ".join("--com %d=%s" % (n, MISSING % n) for n in range(1, 5))
        with open(self.wrapper, "w", encoding="utf-8") as out:
            out.write('#!/bin/sh\n# Every COM number maps to a missing path unless the till maps it.\n'
                      'exec %s %s "$@"\n' % (self.taksor, mapped))
        os.chmod(self.wrapper, 0o755)
        self.home = os.path.join(self.folder, "home")  # the control machine's
        os.makedirs(self.home)
        # The tills' user's, where the records are: the control machine's unless it has its own.
        self.till_home = os.path.join(self.folder, "till-home") if till_user_home else self.home
        self.report = os.path.join(self.folder, "run.jsonl")
        self.environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "PYTHONDONTWRITEBYTECODE": "1",  # nothing written into the source tree's examples
            "ANSIBLE_CONFIG": os.path.join(EXAMPLES, "ansible.cfg"),
            "ANSIBLE_HOME": os.path.join(self.folder, "ansible"),
            "ANSIBLE_LOCAL_TEMP": os.path.join(self.folder, "ansible-local"),
            "ANSIBLE_REMOTE_TEMP": "/tmp",
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_FORKS": "20",
            "TAKSOR_RUN_REPORT": self.report,
        }
        # The suite's port guard goes along into every program the playbooks start, and
        # AddressSanitizer's settings, which let the guard come before it.
        for name in ("LD_PRELOAD", "TAKSOR_PORT_GUARD_LOG", "ASAN_OPTIONS"):
            if name in os.environ:
                self.environment[name] = os.environ[name]

    def add(self, name, shop, faults=(), device=None, com=1, **variables):
        """A till in `shop`; device False: its adapter is missing."""
        till = Till(self.folder, name, faults, device=device is not False)
        self.tills[name] = till
        host = {"taksor_com": com, "taksor_device": till.link if device is not False else "/nonexistent/" + name,
                "taksor_audit": self.record_path(name)}
        host.update(variables)
        self.hosts.setdefault(shop, {})[name] = host
        return till

    def record_path(self, name):
        return os.path.join(self.till_home, "records", name, "audit.jsonl")

    def write_inventory(self, **common):
        variables = {"ansible_connection": "local", "ansible_python_interpreter": "/usr/bin/python3",
                     "taksor_bin": self.wrapper, "taksor_timeout": 60}
        variables.update(common)
        inventory = {"all": {"vars": variables, "children": {"tills": {"children": {
            shop: {"hosts": hosts} for shop, hosts in self.hosts.items()}}}}}
        self.inventory = os.path.join(self.folder, "inventory.json")
        with open(self.inventory, "w", encoding="utf-8") as out:
            json.dump(inventory, out, indent=1)
        for shop in self.hosts.values():
            for name in shop:
                os.makedirs(os.path.dirname(self.record_path(name)), mode=0o700, exist_ok=True)

    def hold(self, name):
        self.holders.append(Holder(self.tills[name].link))

    def playbook(self, name, *arguments, environment=None, **popen):
        if os.path.exists(self.report):
            os.unlink(self.report)
        env = dict(self.environment, **(environment or {}))
        return subprocess.run(
            ["ansible-playbook", "-i", self.inventory, os.path.join(EXAMPLES, name), *arguments],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE, check=False,
            **popen)

    def report_lines(self):
        with open(self.report, encoding="utf-8") as lines:
            return [json.loads(line) for line in lines]

    def direct(self, name, *arguments):
        """taksor straight on the till's printer, as a technician would check it."""
        run = subprocess.run(
            [self.wrapper, "--com", "1=" + self.tills[name].link, "--no-audit", *arguments, "--json", "1"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE, check=False)
        return json.loads(run.stdout)

    def close_connections(self):
        """Ends the SSH connections that Ansible keeps open (ControlPersist), by their sockets."""
        for folder in (os.path.join(self.folder, "ansible", "cp"), os.path.join(self.home, ".ansible", "cp")):
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    subprocess.run(["ssh", "-o", "ControlPath=" + os.path.join(folder, name), "-O", "exit", "till"],
                                   capture_output=True, timeout=DEADLINE, check=False)

    def close(self):
        self.close_connections()
        for holder in self.holders:
            holder.release()
        for till in self.tills.values():
            till.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def summary(output):
    """The callback's closing lines: {till: 'outcome[: reason]'}; exactly one block is printed."""
    blocks = output.count("TAKSOR: every till")
    if blocks != 1:
        raise AssertionError("%d closing blocks, one expected:\n%s" % (blocks, output))
    tail = output[output.index("TAKSOR: every till"):].splitlines()[1:]
    lines = {}
    for line in tail:
        found = re.match(r"^(\S+): (.*)$", line)
        if not found:
            break
        lines[found.group(1)] = found.group(2)
    return lines


def recap(output):
    """PLAY RECAP counters per host: {till: {'changed': n, 'failed': n, ...}}."""
    rows = re.findall(r"^(\S+)\s+: (ok=.*)$", output, re.M)
    return {host: {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", counts)} for host, counts in rows}


class Sshd:
    """sshd of the test's own on 127.0.0.x addresses (16 at most per sshd), for SSH_USER only."""

    MAX_ADDRESSES = 16

    def __init__(self, folder, addresses):
        self.folder = os.path.join(folder, "sshd")
        os.makedirs(self.folder, mode=0o755)
        key = os.path.join(self.folder, "host_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        self.client_key = os.path.join(folder, "client_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.client_key], check=True)
        authorized = os.path.join(self.folder, "authorized_keys")
        shutil.copy(self.client_key + ".pub", authorized)
        os.chmod(authorized, 0o644)
        self.port = free_port()
        self.known_hosts = os.path.join(folder, "known_hosts")
        with open(key + ".pub", encoding="utf-8") as pub:
            host_key = " ".join(pub.read().split()[:2])
        with open(self.known_hosts, "w", encoding="utf-8") as out:
            for address in addresses:
                out.write("[%s]:%d %s\n" % (address, self.port, host_key))
        # sshd wants its privilege separation folder, as Debian's service makes it at boot.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.processes = []
        for first in range(0, len(addresses), self.MAX_ADDRESSES):
            part = addresses[first:first + self.MAX_ADDRESSES]
            config = os.path.join(self.folder, "sshd_config.%d" % first)
            with open(config, "w", encoding="utf-8") as out:
                out.write("".join("ListenAddress %s:%d\n" % (a, self.port) for a in part))
                out.write("HostKey %s\nAuthorizedKeysFile %s\nPidFile %s\n" % (
                    key, authorized, os.path.join(self.folder, "sshd.%d.pid" % first)))
                out.write("AllowUsers %s\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                          "UsePAM no\nPermitRootLogin no\n"
                          # The keys live under /tmp, which any user may write.
                          "StrictModes no\nMaxStartups 100:30:200\n"
                          "MaxSessions 100\nLogLevel ERROR\nSubsystem sftp internal-sftp\n" % SSH_USER)
            self.processes.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE))
        for address in addresses:
            wait_for(lambda: listening(address, self.port), "sshd on %s:%d" % (address, self.port))

    def host_variables(self, address):
        return {"ansible_connection": "ssh", "ansible_host": address, "ansible_port": self.port,
                "ansible_user": SSH_USER, "ansible_ssh_private_key_file": self.client_key,
                "ansible_ssh_common_args": "-o UserKnownHostsFile=%s -o StrictHostKeyChecking=yes "
                                           "-o IdentitiesOnly=yes" % self.known_hosts}

    def stop(self):
        for process in self.processes:
            process.terminate()
            process.wait(timeout=DEADLINE)
            process.stderr.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(address, port):
    with socket.socket() as probe:
        probe.settimeout(1)
        return probe.connect_ex((address, port)) == 0


class SshUser:
    """SSH_USER in dialout, home in the test's folder; made for the test, removed after it."""

    def __init__(self, home):
        self.remove_stale()
        subprocess.run(["useradd", "--home-dir", home, "--create-home", "--shell", "/bin/sh",
                        "--groups", "dialout", "--user-group", SSH_USER], check=True)
        # useradd leaves the account locked ('!'); sshd refuses a locked account even with a key.
        subprocess.run(["usermod", "-p", "*", SSH_USER], check=True)
        entry = pwd.getpwnam(SSH_USER)
        self.uid, self.gid, self.home = entry.pw_uid, entry.pw_gid, home

    def own(self, path, mode):
        os.chown(path, self.uid, self.gid)
        os.chmod(path, mode)

    @staticmethod
    def remove(name=None):
        name = name or SSH_USER
        try:
            pwd.getpwnam(name)
        except KeyError:
            return
        # The user's sessions end with their connections, a moment after those are closed.
        wait_for(lambda: subprocess.run(["userdel", name], capture_output=True).returncode == 0,
                 "userdel " + name, 20)
        try:
            grp.getgrnam(name)
            subprocess.run(["groupdel", name], check=False)
        except KeyError:
            pass

    @staticmethod
    def remove_stale():
        """The users of runs that ended without removing theirs (killed): their process is gone."""
        for entry in pwd.getpwall():
            number = entry.pw_name[len(SSH_USER_PREFIX):]
            if entry.pw_name.startswith(SSH_USER_PREFIX) and number.isdigit() and not os.path.exists(
                    "/proc/" + number):
                SshUser.remove(entry.pw_name)


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def browser(page, folder, *arguments):
    """Headless Chromium on `page` with a fresh profile; its stdout."""
    profile = tempfile.mkdtemp(prefix="chromium-", dir=folder)
    argv = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    run = subprocess.run(argv + list(arguments) + ["file://" + page], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=DEADLINE, check=False,
                         env=dict(os.environ, HOME=folder))
    if run.returncode != 0:
        raise AssertionError("chromium failed: %s" % run.stderr[-2000:])
    return run.stdout


def png_colours(path):
    """The set of RGB colours in a PNG (8-bit RGB or RGBA, as Chromium writes them)."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, chunks, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6), "unexpected PNG layout %r" % (header,)
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    # Bytewise sums modulo 256 of whole rows at once, in one big integer: the low seven bits of
    # each byte added without a carry into the next byte, the top bit by exclusive or.
    low = int.from_bytes(b"\x7f" * stride, "big")
    high = int.from_bytes(b"\x80" * stride, "big")

    def up(row, above):
        a, b = int.from_bytes(row, "big"), int.from_bytes(above, "big")
        return bytearray((((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(stride, "big"))

    previous = bytearray(stride)
    colours = set()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 0:
            line = bytearray(row)
        elif kind == 2:
            line = up(row, previous)
        else:  # Sub, Average and Paeth depend on the byte to the left: one at a time
            line = bytearray(row)
            for x in range(step):  # nothing to the left of the first pixel
                line[x] = (line[x] + (previous[x] // 2 if kind == 3 else previous[x] if kind == 4 else 0)) & 255
            if kind == 1:
                for x in range(step, stride):
                    line[x] = (line[x] + line[x - step]) & 255
            elif kind == 3:
                for x in range(step, stride):
                    line[x] = (line[x] + (line[x - step] + previous[x]) // 2) & 255
            elif kind == 4:
                for x in range(step, stride):
                    a, b, c = line[x - step], previous[x], previous[x - step]
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - c - c)  # a + b - c's distances
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(0, stride, step * 4):  # every fourth pixel is enough to find a row's colour
            colours.add(bytes(line[x:x + 3]))
        previous = line
    return colours
