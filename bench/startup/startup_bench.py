#!/usr/bin/env python3
"""Start-up and idle cost of the real program (a benchmark: it measures, it never fails a build).

Starts the development service (HTTPS, throwaway CA, one exit server) and Xvfb, signs a user up once
through the interface, then starts Tovren five times on that signed-in profile and reports the
median of: process start -> first frame, process start -> home screen, resident memory at the
home screen, and CPU use over 30 s with the home screen visible and with the window hidden.

    bench/startup/startup_bench.py [--build build] [--runs 5] [--seconds 30]
"""
import argparse, json, os, signal, socket, statistics, subprocess, sys, tempfile, time, uuid

ap = argparse.ArgumentParser()
ap.add_argument("--build", default="build")
ap.add_argument("--runs", type=int, default=5)
ap.add_argument("--seconds", type=int, default=30)
args = ap.parse_args()
BIN = os.path.abspath(os.path.join(args.build, "bin"))
TICK = os.sysconf("SC_CLK_TCK")
work = tempfile.mkdtemp(prefix="tovren-bench-")
procs = []


def run(cmd, **kw):
    p = subprocess.Popen(cmd, **kw)
    procs.append(p)
    return p


def cleanup():
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Inspector:
    def __init__(self, path, timeout=20):
        end = time.time() + timeout
        while True:
            try:
                self.s = socket.socket(socket.AF_UNIX)
                self.s.connect(path)
                break
            except OSError:
                if time.time() > end:
                    raise
                time.sleep(0.005)
        self.f = self.s.makefile("rwb")

    def ask(self, **req):
        self.f.write(json.dumps(req).encode() + b"\n")
        self.f.flush()
        return json.loads(self.f.readline())

    def wait(self, pred, timeout=30, step=0.01):
        end = time.time() + timeout
        while time.time() < end:
            v = pred()
            if v:
                return v
            time.sleep(step)
        raise TimeoutError("waited too long")

    def click_until(self, name, pred, timeout=30, each=1):
        # A tap that lands while the screen still slides in is lost: tap again until it took.
        end = time.time() + timeout
        while time.time() < end:
            self.ask(cmd="click", name=name)
            try:
                return self.wait(pred, timeout=each)
            except TimeoutError:
                pass
        raise TimeoutError(f"tapping {name} did nothing")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    # Certificates for 127.0.0.1 signed by a throwaway CA.
    sh = lambda c: subprocess.run(c, shell=True, check=True, cwd=work, capture_output=True)
    sh("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=bench-ca "
       "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
       "-keyout ca.key -out ca.pem")
    sh("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr")
    with open(os.path.join(work, "ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    sh("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
       "-extfile ext -out server.pem")
    service = run([os.path.join(BIN, "tovren-devservice"), "--cert", f"{work}/server.pem",
                   "--key", f"{work}/server.key", "--exit-servers", "1"],
                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    base = service.stdout.readline().strip()
    display = ":%d" % (170 + os.getpid() % 50)
    run(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    # Its own runtime folder: the single-instance lock and the core log live there.
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TUNDRA_TUN="off",
               XDG_RUNTIME_DIR=work)
    profile = os.path.join(work, "profile")
    sock = os.path.join(work, "inspector.sock")
    cmd = [os.path.join(BIN, "Tovren"), "--bootstrap-url", base + "index/url", "--ca-file",
           f"{work}/ca.pem", "--profile-dir", profile, "--inspector", sock]

    # Once: a signed-up user, so that later starts go straight to the home screen.
    p = run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ins = Inspector(sock)
    cur = lambda: ins.ask(cmd="stack")["current"]
    ins.wait(lambda: cur() == "SelectLang")
    ins.click_until("languageBoxArea", lambda: ins.ask(cmd="dialog")["kind"] == "chooser")
    ins.ask(cmd="press", row=0)
    ins.ask(cmd="click", name="continueButton")
    ins.wait(lambda: cur() in ("MSlider", "SelectLogin"))
    while cur() == "MSlider":
        name = "doneButton" if ins.ask(cmd="find", name="doneButton").get("visible") else "nextButton"
        ins.ask(cmd="click", name=name)
        time.sleep(0.6)
    ins.wait(lambda: cur() == "SelectLogin")
    ins.click_until("signupButton",
                    lambda: ins.ask(cmd="find", name="userNameFieldInput").get("visible"))
    time.sleep(0.6)  # the form slides in
    ins.ask(cmd="type", name="fullNameFieldInput", text="Bench User")
    ins.ask(cmd="type", name="userNameFieldInput", text="bench" + uuid.uuid4().hex[:8])
    ins.ask(cmd="type", name="passwordFieldInput", text="a-good-password")
    ins.click_until("signupButton", lambda: cur() == "Home", timeout=90, each=15)
    p.terminate()
    p.wait(10)

    first, home, rss, visible, hidden = [], [], [], [], []
    for i in range(args.runs):
        t0 = time.time() * 1000
        p = run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ins = Inspector(sock)
        t = ins.wait(lambda: (lambda x: x if x["firstFrameAt"] and "Home" in x["screenFirstAt"] else None)(
            ins.ask(cmd="timing")), timeout=60, step=0.02)
        first.append(t["firstFrameAt"] - t0)
        home.append(t["screenFirstAt"]["Home"] - t0)
        time.sleep(3)
        rss.append(rss_mb(p.pid))
        if i == 0:  # CPU is measured once, over the full period each
            c0 = cpu_seconds(p.pid); time.sleep(args.seconds)
            visible.append(100 * (cpu_seconds(p.pid) - c0) / args.seconds)
            ins.ask(cmd="window", visible=False)
            time.sleep(2)
            c0 = cpu_seconds(p.pid); time.sleep(args.seconds)
            hidden.append(100 * (cpu_seconds(p.pid) - c0) / args.seconds)
        p.terminate()
        p.wait(10)

    med = statistics.median
    print(f"runs: {args.runs}")
    print(f"start -> first frame     median {med(first):7.0f} ms   (all: {', '.join('%.0f' % v for v in first)})")
    print(f"start -> home screen     median {med(home):7.0f} ms   (all: {', '.join('%.0f' % v for v in home)})")
    print(f"resident memory at home  median {med(rss):7.1f} MB")
    print(f"CPU, home visible        {visible[0]:7.2f} % of one core over {args.seconds} s")
    print(f"CPU, window hidden       {hidden[0]:7.2f} % of one core over {args.seconds} s")


try:
    main()
finally:
    cleanup()
