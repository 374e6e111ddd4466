# Copyright: the TAKSOR developers. GNU General Public License v3.0 or later.
"""What the modules, their action plugins, the report callback and the fleet report share: the rate
sets, the options, the command for a till (POSIX shell or PowerShell) and the reading of taksor's
result."""

from __future__ import annotations

import base64
import json
import shlex
import subprocess

# The rate sets, slot A first: a rate in per cent, None for a slot not in use, "exempt".
SETS = {"new": [23, 8, 0, 5, None, None, "exempt"], "old": [22, 7, 0, 3, None, None, "exempt"]}
KILL_AFTER = 5  # seconds between SIGTERM and SIGKILL at the time bound

# The first taksor version that takes each option the modules pass.
SINCE = {option: "1.0.0" for option in (
    "--com", "--audit", "--note", "--read", "--program", "--check", "--force", "--json")}

# Lines of the till-side checks on stderr, before taksor runs.
MARK = "taksor-rates: "
NOT_STARTED = 127  # the program could not be run
TOO_OLD = 125      # the program lacks an option: nothing was run
STOPPED = (124, 137)  # coreutils' timeout: the bound was reached (137: SIGKILL was needed)
RUNNING = "running"  # said once the checks passed, as taksor starts: a connection lost after it cut taksor off

COMMON_OPTIONS = dict(
    com=dict(type="int", choices=[1, 2, 3, 4], default=1),
    device=dict(type="str"),
    timeout=dict(type="int", default=120),
    executable=dict(type="str"),
)
COMMON_OPTIONS = dict(
    COMMON_OPTIONS,
    # A path on the till, so a string: "~" is the till's home, expanded there. A read needs it too:
    # the read completes the changes of unknown outcome that this record holds.
    audit=dict(type="str"),
)
PROGRAM_OPTIONS = dict(
    COMMON_OPTIONS,
    set=dict(type="str", choices=["new", "old"], required=True),
    force=dict(type="bool", default=False),
    note=dict(type="str"),
)
READ_OPTIONS = dict(COMMON_OPTIONS)


class TillPath(str):
    """An argument that is a path on the till: a leading ~ (and on Windows %VARIABLES%) is
    expanded there, not on the control machine."""


def taksor_argv(p, reading, check_mode):
    """taksor's command line; argv[0] is the program as given."""
    argv = [p["executable"]]
    if p["device"]:
        argv += ["--com", "%d=%s" % (p["com"], p["device"])]
    if p["audit"]:
        argv += ["--audit", TillPath(p["audit"])]
    if reading:
        argv += ["--read"]
    else:
        if p["note"] is not None:
            argv += ["--note", p["note"]]
        argv += ["--program", p["set"]]
        if check_mode:
            argv += ["--check"]
        if p["force"]:
            argv += ["--force"]
    return argv + ["--json", str(p["com"])]


def options_of(argv):
    return [word for word in argv[1:] if word in SINCE]


def posix_word(word):
    if isinstance(word, TillPath) and (word == "~" or word.startswith("~/")):
        return '"$HOME"' + (shlex.quote(word[1:]) if len(word) > 1 else "")
    return shlex.quote(word)


def posix_command(argv, seconds, hang_up_with_stdin=False):
    """One sh command line for the till: taksor's version and options checked first (one round trip),
    then taksor under coreutils' timeout (SIGTERM at the bound, so that taksor closes and unlocks the
    port; SIGKILL a little later; --foreground keeps it in the caller's process group).

    hang_up_with_stdin: for a connection without a terminal whose stdin stays open while it lives
    (SSH): when stdin ends, the connection has gone (the run stopped, or the link cut), and taksor
    gets SIGHUP as a terminal's hang-up would give it, so that it stops and records how."""
    options = " ".join(shlex.quote(o) for o in options_of(argv))
    bounded = "timeout --foreground --signal=TERM --kill-after=%d %d \"$t\" %s" % (
        KILL_AFTER, seconds, " ".join(posix_word(w) for w in argv[1:]))
    if hang_up_with_stdin:
        # An asynchronous list's stdin is /dev/null, so the watch reads a copy made first.
        run = ["exec 3<&0",
               "%s </dev/null &" % bounded,
               "p=$!",
               "{ while read -r _ <&3; do :; done; kill -HUP \"$p\"; } </dev/null >/dev/null 2>&1 &",
               "w=$!",
               'wait "$p"; rc=$?',
               'kill "$w" 2>/dev/null',
               'exit "$rc"']
    else:
        run = ["exec " + bounded]
    return "\n".join([
        "t=%s" % shlex.quote(argv[0]),
        'v=$("$t" --version 2>&1) || { printf \'%%s\\t%%s\\t%%s\\n\' %s "$t" "$v" >&2; exit %d; }' % (
            shlex.quote(MARK + "cannot run"), NOT_STARTED),
        'h=$("$t" --help 2>&1)',
        "nl='\n'",
        "for o in %s; do" % options,
        '  case "$nl$h" in *"$nl  $o "*) ;; *) printf \'%%s\\t%%s\\t%%s\\n\' %s "$v" "$o" >&2; exit %d;; esac' % (
            shlex.quote(MARK + "too old"), TOO_OLD),
        "done",
        "printf '%%s\\n' %s >&2" % shlex.quote(MARK + RUNNING),
    ] + run)


def powershell_text(text):
    """A PowerShell expression for `text` that the parser never reads: base64 of its UTF-8."""
    blob = base64.b64encode(text.encode("utf-8")).decode("ascii")
    return "[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('%s'))" % blob


def powershell_till_path(path):
    """A PowerShell expression for a path on a Windows till as the till names it: %VARIABLES% and a
    leading ~ expanded there."""
    return ("(& { $a = [Environment]::ExpandEnvironmentVariables(%s); "
            "if ($a -eq '~' -or $a.StartsWith('~\\') -or $a.StartsWith('~/')) "
            "{ $a = $env:USERPROFILE + $a.Substring(1) }; $a })" % powershell_text(path))


def windows_record_command(audit):
    """A command for a Windows till, with either shell type (PowerShell or cmd), that prints the place
    of the audit record that the rates action makes taksor.exe write: `audit` expanded there, or
    taksor's own default under the local application data."""
    if audit:
        place = powershell_till_path(audit)
    else:
        place = "([Environment]::GetFolderPath('LocalApplicationData') + '\\taksor\\audit.jsonl')"
    script = "[Console]::Out.Write(%s)" % place
    return "PowerShell -NoProfile -NonInteractive -EncodedCommand " + base64.b64encode(
        script.encode("utf-16-le")).decode("ascii")


def windows_arg(word):
    """One argument as a Windows program's C runtime splits its command line."""
    if word and not any(c in word for c in ' \t\n\v"'):
        return word
    out, slashes = '"', 0
    for character in word:
        if character == "\\":
            slashes += 1
            continue
        if character == '"':
            out += "\\" * (2 * slashes + 1) + '"'
        else:
            out += "\\" * slashes + character
        slashes = 0
    return out + "\\" * (2 * slashes) + '"'


def powershell_command(argv, seconds):
    """A PowerShell script for a Windows till (over SSH, with either shell type, or WinRM): every
    value from the inventory is base64, so no note or path is ever parsed as code; taksor gets its
    command line exactly as built here, its stdout and stderr apart, and is ended at the bound."""
    pieces = []
    for word in argv[1:]:
        if isinstance(word, TillPath):
            # Windows paths hold no '"': quoting them needs only the trailing backslashes doubled.
            pieces.append("(& { $a = %s; '\"' + ($a -replace '(\\\\+)$', '$1$1') + '\"' })"
                          % powershell_till_path(word))
        else:
            pieces.append(powershell_text(windows_arg(word)))
    options = ", ".join(powershell_text(o) for o in options_of(argv))
    return "\n".join([
        "$t = %s" % powershell_text(argv[0]),
        "try { $v = [string](& $t --version 2>&1 | Select-Object -First 1); $h = (& $t --help 2>&1) -join \"`n\" }",
        "catch { [Console]::Error.WriteLine('%scannot run' + \"`t\" + $t + \"`t\" + $_); exit %d }" % (MARK, NOT_STARTED),
        "foreach ($o in @(%s)) {" % options,
        "  if (-not (\"`n\" + $h).Contains(\"`n  \" + $o + ' ')) {",
        "    [Console]::Error.WriteLine('%stoo old' + \"`t\" + $v + \"`t\" + $o); exit %d } }" % (MARK, TOO_OLD),
        "[Console]::Error.WriteLine('%s%s')" % (MARK, RUNNING),
        "$i = New-Object System.Diagnostics.ProcessStartInfo",
        "$i.FileName = (Get-Command $t -CommandType Application | Select-Object -First 1).Source",
        "$i.Arguments = (@(%s) -join ' ')" % ", ".join(pieces),
        "$i.UseShellExecute = $false",
        "$i.RedirectStandardOutput = $true",
        "$i.RedirectStandardError = $true",
        "$p = [System.Diagnostics.Process]::Start($i)",
        "$out = $p.StandardOutput.ReadToEndAsync()",
        "$err = $p.StandardError.ReadToEndAsync()",
        "$rc = 124",
        "if ($p.WaitForExit(%d)) { $rc = $p.ExitCode } else { $p.Kill(); $p.WaitForExit() }" % (seconds * 1000),
        "[Console]::Out.Write($out.Result)",
        "[Console]::Error.Write($err.Result)",
        "exit $rc",
    ])


def checks_said(stderr):
    """(what the till-side checks said, or None; stderr without their lines)."""
    said, rest = None, []
    for line in stderr.splitlines():
        if line == MARK + RUNNING:
            continue
        if line.startswith(MARK) and said is None:
            said = line[len(MARK):].split("\t")
        else:
            rest.append(line)
    return said, "\n".join(rest)


def started(text):
    """Whether what the till's command said (stderr, or a connection error holding it) shows that
    taksor was started."""
    return (MARK + RUNNING) in (text or "")


def check_failure(said, executable):
    """(msg, kind) for what the till-side checks said."""
    if said[0] == "cannot run":
        reason = said[2] if len(said) > 2 else ""
        return "failed to run %s on the till: %s" % (executable, reason.strip() or "not found"), "exec"
    version = said[1].split()[-1] if said[1].split() else "(no version)"
    option = said[2] if len(said) > 2 else "?"
    return ("the till's taksor %s takes no %s: taksor %s or later does" % (version, option, SINCE.get(option, "?")),
            "version")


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


def json_line(stdout):
    for line in reversed(stdout.splitlines()):
        if line.startswith("{"):
            try:
                return json.loads(line)
            except ValueError:
                return None
    return None


def outcome(p, reading, check_mode, diff, rc, stdout, stderr, stopped):
    """(message, return values): message is None when the till did what was asked."""
    found = json_line(stdout) or {}
    error = found.get("error") or {}
    ret = dict(
        result=found.get("result", "failed"),
        port=found.get("port", p["com"]),
        printer_date=found.get("printer_date"),
        rc=rc, stderr=stderr,
    )
    if found.get("device") is not None:
        ret["device"] = found["device"]
    if reading:
        ret["table"] = found.get("table")
        ret["changed"] = False
    else:
        ret.update(set=p["set"], audit=found.get("audit"), note=found.get("note", p["note"]),
                   before=found.get("before"), after=found.get("after"))
        # taksor's own word: true, false, or null when nobody knows whether the packet was executed
        # (no answer, the line lost, a stop); Ansible's changed must be a boolean, so it is false then
        # and the task failed.
        ret["executed"] = found.get("changed") if found else None
        # Check mode reports what a real run would change, as core modules do.
        ret["changed"] = ret["result"] == "would-program" if check_mode else ret["executed"] is True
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
    if rc == NOT_STARTED and not found:
        kind = "exec"
    if stopped:
        bound = "no result within %d s, stopped" % p["timeout"]
        msg = "%s: %s" % (bound, error["text"]) if error.get("text") else bound
        kind = "timeout"
        if not found:
            ret["result"] = "timeout"
    ret["kind"] = kind
    return msg, ret


SHOP_PREFIX = "shop_"


def shop_of(group_names):
    """A till's shop: its one inventory group named shop_...; None when it has none or several."""
    named = [g for g in group_names if g.startswith(SHOP_PREFIX)]
    return named[0] if len(named) == 1 else None


def shared_records(tills):
    """From (till, machine, record) triples: a sentence for each record file that two or more tills
    would write on one machine (record None: taksor's own default), so that one till's changes would
    read as another's."""
    holders = {}
    for till, machine, record in tills:
        holders.setdefault((machine, record or ""), []).append(till)
    return ["%s would share %s on %s" % (", ".join(names), record or "taksor's default record", machine)
            for (machine, record), names in holders.items() if len(names) > 1]


def shop_batches(tills, batch, count=None):
    """Batch sizes for a play's `serial`, from its tills in play order as (name, shop) pairs.

    batch: "shop" for one shop a batch; "all" (or None) for every shop at once; a number of tills,
    or a percentage of the run's tills as `serial` takes it, for batches of whole shops, side by side,
    up to that many tills (a shop larger than that is a batch of its own). Raises ValueError with the
    reason when the batch is not one of these, a till has no shop, or a shop's tills are not listed
    together in the inventory when batches would part them.
    """
    tills = list(tills)
    count = len(tills) if count is None else count
    missing = [name for name, shop in tills if not shop]
    if missing:
        raise ValueError("no shop for %s: put each till in exactly one group whose name begins with shop_"
                         % ", ".join(missing))
    runs = []  # [shop, size] for each run of consecutive tills of one shop
    for _, shop in tills:
        if runs and runs[-1][0] == shop:
            runs[-1][1] += 1
        else:
            runs.append([shop, 1])
    text = "all" if batch is None else str(batch).strip()
    if text == "all":
        return [max(count, 1)]
    if text == "shop":
        limit = 0
    elif text.endswith("%") and text[:-1].strip().isdigit() and 0 < int(text[:-1]) <= 100:
        limit = max(1, count * int(text[:-1]) // 100)
    elif text.isdigit() and int(text) > 0:
        limit = int(text)
    else:
        raise ValueError("taksor_batch must be all, shop, a number of tills or a percentage such as 25%%, not %s"
                         % json.dumps(batch))
    sizes, shops_in = [], []
    for shop, size in runs:
        if sizes and limit and sizes[-1] + size <= limit:
            sizes[-1] += size
        else:
            sizes.append(size)
            shops_in.append([])
        shops_in[-1].append(shop)
    seen = {}
    for number, shops in enumerate(shops_in):
        for shop in shops:
            if seen.setdefault(shop, number) != number:
                raise ValueError("the tills of %s are not listed together in the inventory, so its batch would "
                                 "be parted: list them together, or run with taksor_batch=all" % shop)
    return sizes or [1]


def takes_options(executable, options):
    """On the till, for the module run without its action plugin: (version, an option it lacks or None)."""
    try:
        version = subprocess.run([executable, "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=10, check=False).stdout.strip()
        shown = subprocess.run([executable, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=10, check=False).stdout
    except (OSError, subprocess.SubprocessError) as e:
        raise OSError(str(e)) from e
    for option in options:
        if ("\n  %s " % option) not in "\n" + shown:
            return version, option
    return version, None


def run_bounded(argv, seconds):
    """taksor's (rc, stdout, stderr, stopped) on the till: SIGTERM at the bound, SIGKILL a little later."""
    import signal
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


def module_main(module, reading):
    """A module run on the till itself (no action plugin): the same checks, command and result."""
    import os
    p = dict(module.params, executable=module.params["executable"] or "taksor")
    argv = taksor_argv(p, reading, module.check_mode)
    base = dict(result="failed", changed=False, port=p["com"])
    try:
        version, lacking = takes_options(argv[0], options_of(argv))
    except OSError as e:
        msg, kind = check_failure(["cannot run", argv[0], str(e)], argv[0])
        module.fail_json(msg=msg, kind=kind, **base)
    if lacking:
        msg, kind = check_failure(["too old", version, lacking], argv[0])
        module.fail_json(msg=msg, kind=kind, **base)
    run = [os.path.expanduser(w) if isinstance(w, TillPath) else w for w in argv]
    rc, out, err, stopped = run_bounded(run, p["timeout"])
    msg, ret = outcome(p, reading, module.check_mode, module._diff, rc, out, err, stopped)
    ret["cmd"] = [str(w) for w in argv]
    if msg is None:
        module.exit_json(**ret)
    module.fail_json(msg=msg, **ret)
