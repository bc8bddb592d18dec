"""Headless Chromium as the browser tests start it: without the background
connections a closed network refuses, with a profile of its own, and without
the sandbox only when running as root, where Chromium will not start with it."""
import os
import shutil


def chromium_command(profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    return [shutil.which("chromium")] + flags
