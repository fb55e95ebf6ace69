#!/usr/bin/env python3
"""Runs a command (a Windows test program under wine) beside the request tests' HTTPS server.

  with_https_server.py <openssl> <command> [args...]

Makes a CA and a server certificate for 127.0.0.1 and localhost in a temporary folder, starts
local_https_server.py on a free port, and runs the command with
  VELMAR_TEST_HTTPS_PORT  the server's port
  VELMAR_TEST_HTTPS_CA    the CA certificate (PEM) as a Windows path (drive Z: is the Unix root)
in its environment. Exits with the command's status. Listing tests (--gtest_list_tests) needs no server.
"""
import os
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.join(HERE, "test_certificates.cnf")


def openssl(tool, *args):
    subprocess.run([tool, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(tool, folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, name) for name in ("server.key", "server.csr", "server.pem"))
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(tool, "req", "-x509", "-new", *curve, "-keyout", ca_key, "-out", ca, "-days", "2",
            "-config", CONFIG, "-extensions", "ca_ext", "-subj", "/CN=Velmar Test CA")
    openssl(tool, "req", "-new", *curve, "-keyout", key, "-out", csr, "-config", CONFIG, "-subj", "/CN=127.0.0.1")
    openssl(tool, "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", "2", "-days", "2",
            "-out", cert, "-extfile", CONFIG, "-extensions", "server_ext")
    return ca, cert, key


def main():
    tool, command = sys.argv[1], sys.argv[2:]
    if "--gtest_list_tests" in command:
        return subprocess.call(command)
    with tempfile.TemporaryDirectory(prefix="velmar-https-") as folder:
        ca, cert, key = make_certificates(tool, folder)
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "local_https_server.py"), "--cert", cert, "--key", key],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            first = server.stdout.readline()
            if not first.startswith("PORT "):
                print("the HTTPS server did not start", file=sys.stderr)
                return 1
            # The server writes one line per request; keep its pipe drained.
            threading.Thread(target=server.stdout.read, daemon=True).start()
            env = dict(os.environ, VELMAR_TEST_HTTPS_PORT=first.split()[1], VELMAR_TEST_HTTPS_CA="Z:" + ca.replace("/", "\\"))
            return subprocess.call(command, env=env)
        finally:
            server.stdin.close()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


if __name__ == "__main__":
    sys.exit(main())
