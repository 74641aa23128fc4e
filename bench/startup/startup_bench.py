#!/usr/bin/env python3
"""Start-up, memory and idle cost of Tovren beside a minimal Qt Quick program (a benchmark: it
measures and prints, it never fails a build).

Starts the development service (HTTPS, throwaway CA, one local v2ray exit server) and one Xvfb,
signs a user up once through the interface, then measures on that signed-in profile:
  - process start -> first frame, median of --runs starts (Tovren and bench/quick_baseline);
  - process start -> home screen (Tovren);
  - resident and proportional memory (RSS, PSS) with the home screen shown (both);
  - CPU over --seconds with the home screen shown and with the window hidden (both);
  - power button -> "Connected" with the local exit server, median of --runs (Tovren).
and prints one table: Tovren, the baseline and their ratio.

    bench/startup/startup_bench.py [--build build] [--runs 5] [--seconds 30] [--breakdown N]
                                   [--pictures DIR]
Needs: cmake --build build --target Tovren tovren-devservice quick_baseline
"""
import argparse, json, os, socket, statistics, subprocess, sys, tempfile, time, uuid

ap = argparse.ArgumentParser()
ap.add_argument("--build", default="build")
ap.add_argument("--runs", type=int, default=5)
ap.add_argument("--seconds", type=int, default=30)
ap.add_argument("--wrap", default="", metavar="COMMAND",
                help="also start Tovren once under COMMAND (e.g. 'heaptrack -o /tmp/ht'), wait for "
                     "the home screen and 3 s more, then end it; for profiling")
ap.add_argument("--breakdown", type=int, default=0, metavar="N",
                help="also print the N largest memory users (by PSS) of both programs at home")
ap.add_argument("--pictures", default="", metavar="DIR",
                help="also save the splash screen (its pulse over) and the home screen of the "
                     "first run as DIR/splash.png and DIR/home.png, to compare the look of two "
                     "builds")
args = ap.parse_args()
BUILD = os.path.abspath(args.build)
BIN = os.path.join(BUILD, "bin")
BASELINE = os.path.join(BUILD, "bench", "quick_baseline")
TICK = os.sysconf("SC_CLK_TCK")
work = tempfile.mkdtemp(prefix="tovren-bench-")
procs = []


def run(cmd, **kw):
    p = subprocess.Popen(cmd, **kw)
    procs.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Inspector:
    def __init__(self, path, timeout=30):
        end = time.time() + timeout
        while True:
            try:
                self.s = socket.socket(socket.AF_UNIX)
                self.s.connect(path)
                break
            except OSError:
                self.s.close()
                if time.time() > end:
                    raise
                time.sleep(0.005)
        self.f = self.s.makefile("rwb")

    def ask(self, **req):
        self.f.write(json.dumps(req).encode() + b"\n")
        self.f.flush()
        return json.loads(self.f.readline())

    def get(self, name, prop):
        return self.ask(cmd="get", name=name, property=prop).get("value")

    def current(self):
        return self.ask(cmd="stack")["current"]

    def wait(self, pred, timeout=30, step=0.01, what="a state"):
        end = time.time() + timeout
        while time.time() < end:
            v = pred()
            if v:
                return v
            time.sleep(step)
        raise TimeoutError(f"waited too long for {what} (screen {self.current()})")

    def tap_until(self, name, pred, timeout=30, each=1.5):
        # A tap aimed while the screen still slides in lands beside its target: tap again until
        # the tap took.
        end = time.time() + timeout
        while time.time() < end:
            self.ask(cmd="click", name=name)
            try:
                return self.wait(pred, timeout=each, what=f"a tap on {name}")
            except TimeoutError:
                pass
        raise TimeoutError(f"tapping {name} did nothing (screen {self.current()})")

    def close(self):
        self.s.close()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def cpu_percent(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def memory_mb(pid):
    """(RSS, PSS) in MB."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                values[key] = int(rest.split()[0]) / 1024
    return values.get("Rss", 0.0), values.get("Pss", 0.0)


def memory_by_mapping(pid):
    """PSS in MB per mapped file (a library, a font), with the heap and other anonymous memory
    apart."""
    groups, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if "-" in head[0] and ":" not in head[0]:
                name = head[5] if len(head) > 5 else "[anonymous]"
            elif head[0] == "Pss:":
                groups[name] = groups.get(name, 0.0) + int(head[1]) / 1024
    return groups


def print_breakdown(title, groups, count):
    print(f"{title}: largest users of memory at home (PSS, MB)")
    for name, mb in sorted(groups.items(), key=lambda kv: -kv[1])[:count]:
        print(f"  {mb:7.1f}  {name}")


def record_memory(figures, pid, first):
    """Adds the program's memory at home to `figures`; the first run also keeps the breakdown."""
    rss, pss = memory_mb(pid)
    figures["rss"].append(rss)
    figures["pss"].append(pss)
    if first and args.breakdown:
        figures["breakdown"] = memory_by_mapping(pid)


def now_ms():
    return time.time() * 1000


def make_certificates():
    sh = lambda c: subprocess.run(c, shell=True, check=True, cwd=work, capture_output=True)
    sh("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=bench-ca "
       "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
       "-keyout ca.key -out ca.pem")
    sh("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr")
    with open(os.path.join(work, "ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    sh("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
       "-extfile ext -out server.pem")


def sign_up(ins):
    ins.wait(lambda: ins.current() == "SelectLang", timeout=60, what="the language screen")
    ins.tap_until("languageBoxArea", lambda: ins.ask(cmd="dialog").get("kind") == "chooser")
    ins.ask(cmd="press", row=0)
    ins.tap_until("continueButton", lambda: ins.current() in ("MSlider", "SelectLogin"))
    for _ in range(10):
        if ins.current() != "MSlider":
            break
        last = ins.ask(cmd="find", name="doneButton").get("visible")
        ins.ask(cmd="click", name="doneButton" if last else "nextButton")
        time.sleep(0.8)
    ins.wait(lambda: ins.current() == "SelectLogin", what="the sign-in choice")
    ins.tap_until("signupButton", lambda: ins.current() == "Signup")
    time.sleep(0.8)  # the form slides in
    ins.ask(cmd="type", name="fullNameFieldInput", text="Bench User")
    ins.ask(cmd="type", name="userNameFieldInput", text="bench" + uuid.uuid4().hex[:8])
    ins.ask(cmd="type", name="passwordFieldInput", text="a-good-password")
    ins.tap_until("signupButton", lambda: ins.current() == "Home", timeout=90, each=15)


def close_dialogs(ins):
    while ins.ask(cmd="dialog").get("open"):
        ins.ask(cmd="press")
        time.sleep(0.9)  # the card slides away


def power(ins, want):
    """Taps the power button once the home screen takes taps; ms until the wanted state."""
    close_dialogs(ins)
    ins.wait(lambda: ins.get("Home", "ready"), timeout=30, what="the power button")
    t0 = now_ms()
    ins.ask(cmd="click", name="powerButtonArea")
    ins.wait(lambda: ins.get("Home", "connected") == want, timeout=30, step=0.005,
             what="connected" if want else "disconnected")
    return now_ms() - t0


def take_pictures(cmd, env, log, sock):
    """The splash screen stays while the service does not answer: a start against a port that
    takes the connection and says nothing, pictured once the logo's pulse (2 s) is over."""
    os.makedirs(args.pictures, exist_ok=True)
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen()
    port = silent.getsockname()[1]
    at = cmd.index("--bootstrap-url") + 1
    splash_cmd = cmd[:at] + [f"https://127.0.0.1:{port}/index/url"] + cmd[at + 1:]
    splash_cmd[splash_cmd.index("--profile-dir") + 1] = os.path.join(work, "splash-profile")
    p = run(splash_cmd, env=env, stdout=log, stderr=log)
    ins = Inspector(sock)
    ins.wait(lambda: ins.ask(cmd="timing")["firstFrameAt"], what="the first frame")
    time.sleep(2.5)
    ins.ask(cmd="screenshot", path=os.path.join(os.path.abspath(args.pictures), "splash.png"))
    ins.close()
    stop(p)
    silent.close()


def main():
    for path in (os.path.join(BIN, "Tovren"), os.path.join(BIN, "tovren-devservice"), BASELINE):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: cmake --build {args.build} --target Tovren "
                     "tovren-devservice quick_baseline")
    make_certificates()
    service = run([os.path.join(BIN, "tovren-devservice"), "--cert", f"{work}/server.pem",
                   "--key", f"{work}/server.key", "--exit-servers", "1", "--state",
                   f"{work}/state"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    base = service.stdout.readline().strip()
    rfd, wfd = os.pipe()
    run(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"), pass_fds=(wfd,))
    os.close(wfd)
    # Xvfb writes the number and then a newline; closing the pipe between the two kills it.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(rfd, 32)
        if not chunk:
            raise RuntimeError("Xvfb did not start: " + open(os.path.join(work, "xvfb.log")).read())
        number += chunk
    display = ":" + number.decode().strip()
    os.close(rfd)
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TUNDRA_TUN="off",
               XDG_RUNTIME_DIR=work)
    env.pop("WAYLAND_DISPLAY", None)
    profile = os.path.join(work, "profile")
    sock = os.path.join(work, "inspector.sock")
    cmd = [os.path.join(BIN, "Tovren"), "--bootstrap-url", base + "index/url", "--ca-file",
           f"{work}/ca.pem", "--profile-dir", profile, "--inspector", sock]
    log = open(os.path.join(work, "tovren.log"), "ab")

    # Once: a signed-up user, so that later starts go straight to the home screen.
    p = run(cmd, env=env, stdout=log, stderr=log)
    ins = Inspector(sock)
    sign_up(ins)
    ins.close()
    stop(p)

    if args.wrap:
        import shlex
        import signal
        p = run(shlex.split(args.wrap) + cmd, env=env, stdout=log, stderr=log,
                start_new_session=True)
        ins = Inspector(sock, timeout=120)
        ins.wait(lambda: ins.current() == "Home", timeout=120, what="the home screen")
        time.sleep(3)
        ins.close()
        os.killpg(p.pid, signal.SIGTERM)  # the wrapper and Tovren under it
        p.wait(30)

    if args.pictures:
        take_pictures(cmd, env, log, sock)

    t = {"first": [], "home": [], "rss": [], "pss": [], "shown": None, "hidden": None,
         "connect": []}
    for i in range(args.runs):
        t0 = now_ms()
        p = run(cmd, env=env, stdout=log, stderr=log)
        ins = Inspector(sock)
        timing = ins.wait(lambda: (lambda x: x if x["firstFrameAt"] and "Home" in
                                   x["screenFirstAt"] else None)(ins.ask(cmd="timing")),
                          timeout=60, step=0.02, what="the home screen")
        t["first"].append(timing["firstFrameAt"] - t0)
        t["home"].append(timing["screenFirstAt"]["Home"] - t0)
        time.sleep(3)  # start-up work and the first re-read settle
        record_memory(t, p.pid, i == 0)
        if i == 0 and args.pictures:
            ins.ask(cmd="screenshot", path=os.path.join(os.path.abspath(args.pictures), "home.png"))
        if i == 0:
            t["shown"] = cpu_percent(p.pid, args.seconds)
            ins.ask(cmd="window", visible=False)
            time.sleep(2)
            t["hidden"] = cpu_percent(p.pid, args.seconds)
            ins.ask(cmd="window", visible=True)
            time.sleep(1)
            for _ in range(args.runs):
                t["connect"].append(power(ins, True))
                power(ins, False)
        ins.close()
        stop(p)

    b = {"first": [], "rss": [], "pss": [], "shown": None, "hidden": None}
    for i in range(args.runs):
        t0 = now_ms()
        p = run([BASELINE], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True)
        line = p.stdout.readline().split()
        b["first"].append(int(line[1]) - t0)
        time.sleep(3)
        record_memory(b, p.pid, i == 0)
        if i == 0:
            b["shown"] = cpu_percent(p.pid, args.seconds)
            p.stdin.write("hide\n")
            p.stdin.flush()
            p.stdout.readline()
            time.sleep(2)
            b["hidden"] = cpu_percent(p.pid, args.seconds)
        p.stdin.write("quit\n")
        p.stdin.flush()
        stop(p)

    med = statistics.median
    rows = [
        ("start -> first frame (ms, median)", med(t["first"]), med(b["first"]), "<= 1.5x"),
        ("start -> home screen (ms, median)", med(t["home"]), None, ""),
        ("resident memory at home (MB, median)", med(t["rss"]), med(b["rss"]), "<= baseline + 50"),
        ("proportional memory at home (MB, median)", med(t["pss"]), med(b["pss"]), ""),
        (f"CPU, shown, {args.seconds} s (% of a core)", t["shown"], b["shown"], "<= 2x"),
        (f"CPU, hidden, {args.seconds} s (% of a core)", t["hidden"], b["hidden"], "< 0.5"),
        ("power -> Connected (ms, median)", med(t["connect"]), None, "< 1000"),
    ]
    print(f"runs: {args.runs}; load before start: {load_before}")
    print(f"{'':44} {'Tovren':>9} {'baseline':>9} {'ratio':>7}  target")
    for name, tv, bv, target in rows:
        ratio = f"{tv / bv:7.2f}" if bv else "      -"
        bs = f"{bv:9.1f}" if bv is not None else "        -"
        print(f"{name:44} {tv:9.1f} {bs} {ratio}  {target}")
    print("all runs:")
    for key in ("first", "home", "connect"):
        print(f"  Tovren {key}: " + ", ".join("%.0f" % v for v in t[key]))
    print("  baseline first: " + ", ".join("%.0f" % v for v in b["first"]))
    if args.breakdown:
        print_breakdown("Tovren", t["breakdown"], args.breakdown)
        print_breakdown("baseline", b["breakdown"], args.breakdown)


load_before = open("/proc/loadavg").read().split()[:3]
try:
    main()
except Exception as e:  # a benchmark reports, it does not fail anything
    import traceback
    traceback.print_exc()
    print(f"benchmark stopped: {e}; Tovren's log: {work}/tovren.log")
finally:
    for p in reversed(procs):
        stop(p)
