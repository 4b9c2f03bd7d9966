// Opens the Japanese form of the example site in headless Chromium, types
// Japanese text, submits it and checks the page that answers and the list
// page afterwards; then signs the guestbook with the same text. The stored
// entries are checked by the caller
// (tests/e2e/test_served_browser.py), which starts the server.
//
// Environment: PELM_URL (the site, ending in "/"), PELM_NAME and PELM_TEXT
// (what to type), CHROMIUM (optional: the browser; else chromium on PATH),
// PELM_SCREENSHOT (optional: where to save a picture of the answer).

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const TIMEOUT = 120000;

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} must be set`);
  }
  return value;
}

function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// The fresh profile directory goes to launchPersistentContext, which passes
// it as --user-data-dir.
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
  if (process.getuid && process.getuid() === 0) {
    flags.push("--no-sandbox");
  }
  return flags;
}

// A Shift_JIS page as the browser decoded it.
async function expectShiftJisPage(page, response) {
  assert.equal(response.status(), 200, `status of ${response.url()}`);
  assert.match(response.headers()["content-type"] ?? "", /charset=Shift_JIS/i);
  assert.equal(await page.evaluate(() => document.characterSet), "Shift_JIS");
  assert.equal(await page.locator("h1").textContent(), "日本語のフォーム");
}

async function firstMessage(page) {
  const item = page.locator("#messages li.message").first();
  return {
    name: await item.locator(".name").textContent(),
    text: await item.locator(".text").textContent(),
  };
}

async function run(context, site, name, text) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);

  const form = await page.goto(new URL("japanese.pelm", site).href);
  await expectShiftJisPage(page, form);

  await page.locator("#name").pressSequentially(name);
  await page.locator("#text").pressSequentially(text);
  const [answer] = await Promise.all([
    page.waitForNavigation({ waitUntil: "load" }),
    page.locator("#send").click(),
  ]);
  assert.equal(answer.request().method(), "POST");
  assert.equal(answer.request().headers()["content-type"], "application/x-www-form-urlencoded");
  assert.match(answer.url(), /japanese-post\.pelm$/);
  await expectShiftJisPage(page, answer);
  assert.equal(await page.locator("#posted-name").textContent(), name);
  assert.equal(await page.locator("#posted-text").textContent(), text);
  assert.deepEqual(await firstMessage(page), { name, text });
  if (process.env.PELM_SCREENSHOT) {
    await page.screenshot({ path: process.env.PELM_SCREENSHOT, fullPage: true });
  }

  // The list page shows the stored entry first.
  const list = await page.goto(new URL("japanese.pelm", site).href);
  await expectShiftJisPage(page, list);
  assert.deepEqual(await firstMessage(page), { name, text });
  assert.equal(await page.locator("#posted").count(), 0);
}

// The guestbook: the form posts UTF-8, the post page and the guestbook
// page list the new entry first.
async function signGuestbook(context, site, name, text) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  const form = await page.goto(new URL("guestbook.pelm", site).href);
  assert.equal(form.status(), 200);
  await page.locator("input[name=name]").pressSequentially(name);
  await page.locator("textarea[name=message]").pressSequentially(text);
  const [answer] = await Promise.all([
    page.waitForNavigation({ waitUntil: "load" }),
    page.locator("form button[type=submit]").click(),
  ]);
  assert.equal(answer.status(), 200, `status of ${answer.url()}`);
  assert.match(answer.url(), /guestbook-post\.pelm$/);
  for (const shown of [page, await listed(page, new URL("guestbook.pelm", site).href)]) {
    const newest = shown.locator("ol.guestbook li").first();
    assert.equal(await newest.locator("strong").textContent(), name);
    assert.equal(await newest.locator("p").textContent(), text);
  }
}

async function listed(page, url) {
  const response = await page.goto(url);
  assert.equal(response.status(), 200);
  return page;
}

async function main() {
  const site = required("PELM_URL");
  const name = required("PELM_NAME");
  const text = required("PELM_TEXT");
  const userDataDir = mkdtempSync(join(tmpdir(), "pelm-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: findChromium(),
    headless: true,
    args: chromiumFlags(),
    timeout: TIMEOUT,
  });
  try {
    await run(context, site, name, text);
    await signGuestbook(context, site, name, text);
  } finally {
    await context.close();
    rmSync(userDataDir, { recursive: true, force: true });
  }
  console.log("browser test: the Japanese form and the guestbook stored, echoed and listed the entry");
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
