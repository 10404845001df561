"""A real SMTP server for tests (Debian's python3-aiosmtpd) that writes every
message it takes to a folder: NNN.envelope holds the sender and then each
recipient on lines of their own, NNN.data the data as received with the dot
transparency undone. Usage: smtp_sink.py HOST PORT FOLDER. It prints "ready"
once it listens, and stops on SIGTERM or SIGINT."""

import os
import signal
import sys

from aiosmtpd.controller import Controller


class FolderHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        # Written aside and renamed, so a reader never sees half a message.
        with open(base + ".data.part", "wb") as data:
            data.write(envelope.original_content)
        with open(base + ".envelope.part", "w") as addresses:
            addresses.write(envelope.mail_from + "\n")
            for recipient in envelope.rcpt_tos:
                addresses.write(recipient + "\n")
        os.rename(base + ".data.part", base + ".data")
        os.rename(base + ".envelope.part", base + ".envelope")
        return "250 Message accepted"


def main():
    host, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    # Blocked before the server's thread starts, so only sigwait takes them.
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    controller = Controller(FolderHandler(folder), hostname=host, port=port)
    controller.start()
    print("ready", flush=True)
    signal.sigwait(stop_signals)
    controller.stop()


if __name__ == "__main__":
    main()
