// Headless Chromium for the browser tests, started the same way by each:
// the browser from CHROMIUM or PATH, a fresh profile directory, and no
// background traffic (this machine's network is closed).

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const TIMEOUT = 120000;

function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

function chromiumFlags() {
  const flags = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  // Chromium will not start as root with its sandbox.
  if (process.getuid && process.getuid() === 0) {
    flags.push("--no-sandbox");
  }
  return flags;
}

// Runs work(context) in a browser context with a fresh profile directory
// (launchPersistentContext passes it as --user-data-dir), and removes both
// afterwards. options go to the context (a viewport, say).
export async function withBrowser(options, work) {
  const userDataDir = mkdtempSync(join(tmpdir(), "pelm-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: findChromium(),
    headless: true,
    args: chromiumFlags(),
    timeout: TIMEOUT,
    ...options,
  });
  try {
    await work(context);
  } finally {
    await context.close();
    rmSync(userDataDir, { recursive: true, force: true });
  }
}
