"""An SMTP sink for the tests: aiosmtpd on 127.0.0.1 at a free port (printed as "PORT n"),
recording what each client did into the folder given with --out:

  events.jsonl  one line per command: session number, verb, argument (for AUTH only the
                mechanism), and whether TLS was on at that moment
  tx-N.json     transaction N: session, MAIL FROM, RCPT TO list, TLS, login
  tx-N.eml      the DATA bytes of transaction N, unstuffed, exactly as received

STARTTLS is offered with --cert/--key; AUTH with --auth (mechanisms PLAIN, LOGIN, CRAM-MD5),
checked against --user/--password and offered before TLS too, so that a client that logs in
before STARTTLS shows up in the record. --fail VERB=REPLY answers MAIL, DATA or EHLO with that
reply; --fail-rcpt ADDRESS=REPLY answers RCPT TO for that address with it. --smtputf8 offers
SMTPUTF8 (addresses in UTF-8); without it the sink takes ASCII commands only.
"""

import argparse
import asyncio
import functools
import hmac
import itertools
import json
import os
import ssl
import sys
import time

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

KNOWN_MECHANISMS = {"PLAIN", "LOGIN", "CRAM-MD5"}
RECORDED_VERBS = ["HELO", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "RSET", "NOOP",
                  "QUIT"]


def pairs(values):
    result = {}
    for value in values or []:
        key, _, reply = value.partition("=")
        result[key] = reply
    return result


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.sessions = itertools.count(1)
        self.transactions = itertools.count(1)
        self.events = open(os.path.join(folder, "events.jsonl"), "a", encoding="utf-8")

    def event(self, session, verb, arg, tls):
        self.events.write(json.dumps({"session": session, "verb": verb, "arg": arg,
                                      "tls": tls}) + "\n")
        self.events.flush()

    def write(self, name, data):
        # Whole or not at all: the test may read while the sink writes.
        path = os.path.join(self.folder, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)

    def transaction(self, record, content):
        n = next(self.transactions)
        self.write(f"tx-{n}.eml", content)
        self.write(f"tx-{n}.json", json.dumps(record).encode("utf-8"))


class SinkSMTP(SMTP):
    recorder = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.sink_session = next(self.recorder.sessions)

    def sink_tls(self):
        return self._tls_protocol is not None


def recorded(verb):
    base = getattr(SMTP, "smtp_" + verb)

    @functools.wraps(base)
    async def method(self, arg):
        # Never the credentials: AUTH is recorded by its mechanism only.
        shown = (arg or "").split(" ")[0] if verb == "AUTH" else (arg or "")
        self.recorder.event(self.sink_session, verb, shown, self.sink_tls())
        return await base(self, arg)

    return method


for _verb in RECORDED_VERBS:
    setattr(SinkSMTP, "smtp_" + _verb, recorded(_verb))


class Handler:
    def __init__(self, options, recorder):
        self.user = options.user.encode("utf-8")
        self.password = options.password.encode("utf-8")
        self.offer_auth = bool(options.auth)
        self.fail = pairs(options.fail)
        self.fail_rcpt = pairs(options.fail_rcpt)
        self.recorder = recorder

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        if "EHLO" in self.fail:
            return [self.fail["EHLO"]]
        session.host_name = hostname
        if not self.offer_auth:
            responses = [r for r in responses if not r.startswith("250-AUTH")]
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if "MAIL" in self.fail:
            return self.fail["MAIL"]
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.fail_rcpt:
            return self.fail_rcpt[address]
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if "DATA" in self.fail:
            return self.fail["DATA"]
        login = getattr(session.auth_data, "login", None)
        self.recorder.transaction({
            "session": server.sink_session,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.sink_tls(),
            "authenticated": bool(session.authenticated),
            "login": login.decode("utf-8", "replace") if isinstance(login, bytes) else login,
        }, envelope.original_content)
        return "250 OK queued"

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and hmac.compare_digest(auth_data.password, self.password))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def auth_CRAM__MD5(self, server, args):
        challenge = f"<{os.getpid()}.{time.time_ns()}@sink>".encode("ascii")
        response = await server.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False, handled=True)  # the reply went out already
        login, _, digest = response.partition(b" ")
        expected = hmac.new(self.password, challenge, "md5").hexdigest().encode("ascii")
        ok = login == self.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(login, b""))


async def serve(options):
    recorder = Recorder(options.out)
    SinkSMTP.recorder = recorder
    handler = Handler(options, recorder)
    tls = None
    if options.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(options.cert, options.key)
    wanted = set(options.auth.upper().split())
    unknown = wanted - KNOWN_MECHANISMS
    if unknown:
        sys.exit("unknown AUTH mechanisms: " + " ".join(sorted(unknown)))

    def factory():
        return SinkSMTP(handler, hostname="sink.test", tls_context=tls,
                        auth_require_tls=False, authenticator=handler.authenticate,
                        enable_SMTPUTF8=options.smtputf8,
                        auth_exclude_mechanism=KNOWN_MECHANISMS - wanted)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host="127.0.0.1", port=0)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--auth", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--fail", action="append")
    parser.add_argument("--fail-rcpt", action="append")
    parser.add_argument("--smtputf8", action="store_true")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
