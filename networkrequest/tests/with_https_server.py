#!/usr/bin/env python3
"""Runs a Windows test program under wine beside the request tests' HTTPS servers.

  with_https_server.py <openssl> <trust helper.exe> <wine runner...> <program.exe> [args...]

Makes two CAs and a server certificate from each for 127.0.0.1 and localhost in a temporary folder,
puts the first CA into the wine prefix's root store (the trust helper; wine reads the store when a
process starts), starts local_https_server.py once with each certificate, and runs the program with
  VELMAR_TEST_HTTPS_PORT            the port of the server whose CA is trusted
  VELMAR_TEST_HTTPS_UNTRUSTED_PORT  the port of the server whose CA is not
in its environment, then removes the CA again. Exits with the program's status. Listing tests
(--gtest_list_tests) needs no server.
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


def make_certificates(tool, folder, name):
    def path(suffix):
        return os.path.join(folder, name + suffix)
    ca_key, ca = path("-ca.key"), path("-ca.pem")
    key, csr, cert = path(".key"), path(".csr"), path(".pem")
    # The CA signs with RSA: wine's certificate check rejects an ECDSA signature whose r or s is shorter
    # than the curve's 32 bytes (one signature in about 128), which failed a trusted exchange now and then.
    rsa = ["-newkey", "rsa:2048", "-nodes"]
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(tool, "req", "-x509", "-new", *rsa, "-keyout", ca_key, "-out", ca, "-days", "2",
            "-config", CONFIG, "-extensions", "ca_ext", "-subj", "/CN=Velmar Test CA " + name)
    openssl(tool, "req", "-new", *curve, "-keyout", key, "-out", csr, "-config", CONFIG, "-subj", "/CN=127.0.0.1")
    openssl(tool, "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", "2", "-days", "2",
            "-out", cert, "-extfile", CONFIG, "-extensions", "server_ext")
    return ca, cert, key


def start_server(cert, key):
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "local_https_server.py"), "--cert", cert, "--key", key],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = server.stdout.readline()
    if not first.startswith("PORT "):
        raise RuntimeError("the HTTPS server did not start")
    # The server writes one line per request; keep its pipe drained.
    threading.Thread(target=server.stdout.read, daemon=True).start()
    return server, first.split()[1]


def stop_server(server):
    server.stdin.close()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    tool, helper, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    # The runner (the build's emulator command) is everything before the first Windows program.
    wine = command[:next(i for i, arg in enumerate(command) if arg.lower().endswith(".exe"))]
    if "--gtest_list_tests" in command:
        return subprocess.call(command)
    with tempfile.TemporaryDirectory(prefix="velmar-https-") as folder:
        ca, cert, key = make_certificates(tool, folder, "trusted")
        _, other_cert, other_key = make_certificates(tool, folder, "untrusted")
        servers = []
        trusted = False
        try:
            trusted_server, port = start_server(cert, key)
            servers.append(trusted_server)
            untrusted_server, untrusted_port = start_server(other_cert, other_key)
            servers.append(untrusted_server)
            if subprocess.call([*wine, helper, "add", windows_path(ca)]) != 0:
                print("cannot add the test CA to the root store", file=sys.stderr)
                return 1
            trusted = True
            env = dict(os.environ, VELMAR_TEST_HTTPS_PORT=port, VELMAR_TEST_HTTPS_UNTRUSTED_PORT=untrusted_port)
            return subprocess.call(command, env=env)
        finally:
            if trusted:
                subprocess.call([*wine, helper, "remove", windows_path(ca)])
            for server in servers:
                stop_server(server)


if __name__ == "__main__":
    sys.exit(main())
