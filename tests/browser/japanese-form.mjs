// Opens the Japanese form of the example site in headless Chromium, types
// Japanese text, submits it and checks the redirect and the list it leads
// to, then posts a message of 5,000 characters the same way; signs the
// guestbook with UTF-8 text, then with 5,000 characters, then once more
// through fetch() with a FormData body (multipart/form-data); and opens
// every other example page. The stored entries are checked by the caller
// (tests/e2e/test_served_browser.py), which starts the server.
//
// Environment: PELM_URL (the site, ending in "/"), PELM_NAME and PELM_TEXT
// (what to type into the Japanese form), PELM_GUEST_NAME and
// PELM_GUEST_TEXT (into the guestbook), PELM_LONG_TEXT (the long message
// of both forms), PELM_FETCH_NAME and PELM_FETCH_TEXT (the fetch post), CHROMIUM (optional: the browser;
// else chromium on PATH), PELM_SCREENSHOTS (optional: a directory that
// receives a picture of each page).

import assert from "node:assert/strict";
import { join } from "node:path";
import { TIMEOUT, withBrowser } from "./chromium.mjs";

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} must be set`);
  }
  return value;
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

async function shoot(page, name) {
  if (process.env.PELM_SCREENSHOTS) {
    await page.screenshot({ path: join(process.env.PELM_SCREENSHOTS, `${name}.png`), fullPage: true });
  }
}

// Submits the form and waits for the page the post redirects to; returns
// the post's request and the final response.
async function submit(page, button) {
  const [post, shown] = await Promise.all([
    page.waitForRequest((request) => request.method() === "POST"),
    page.waitForNavigation({ waitUntil: "load" }),
    page.locator(button).click(),
  ]);
  return { post, redirect: await post.response(), shown };
}

async function japanese(context, site, name, text, longText) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);

  const form = await page.goto(new URL("japanese.pelm", site).href);
  await expectShiftJisPage(page, form);
  await shoot(page, "japanese");

  await page.locator("#name").pressSequentially(name);
  await page.locator("#text").pressSequentially(text);
  const { post, redirect, shown } = await submit(page, "#send");
  assert.equal(post.headers()["content-type"], "application/x-www-form-urlencoded");
  // The browser fills the form's _charset_ field with the encoding it used.
  assert.match(post.postData() ?? "", /(^|&)_charset_=Shift_JIS(&|$)/);
  assert.equal(redirect.status(), 303);
  assert.equal(redirect.headers()["location"], "japanese.pelm?posted=1");
  assert.match(page.url(), /japanese\.pelm\?posted=1$/);
  await expectShiftJisPage(page, shown);
  assert.equal(await page.locator("#posted").count(), 1);
  assert.deepEqual(await firstMessage(page), { name, text });
  await shoot(page, "japanese-posted");

  // A long message: far more than 1024 bytes in Shift_JIS, url-encoded.
  await page.locator("#name").fill(name);
  await page.locator("#text").fill(longText);
  const long = await submit(page, "#send");
  assert.equal(long.redirect.status(), 303);
  assert.ok((long.post.postData() ?? "").length > 3 * longText.length, "the long message was sent whole");
  await expectShiftJisPage(page, long.shown);
  assert.deepEqual(await firstMessage(page), { name, text: longText });
}

// The guestbook posts UTF-8; the post redirects to the guestbook, which
// lists the new entry first. An entry with an empty name, stored before,
// must not turn the rest of the page bold.
async function guestbook(context, site, name, text, longText) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  const form = await page.goto(new URL("guestbook.pelm", site).href);
  assert.equal(form.status(), 200);
  await page.locator("input[name=name]").pressSequentially(name);
  await page.locator("textarea[name=message]").pressSequentially(text);
  const { redirect } = await submit(page, "form button[type=submit]");
  assert.equal(redirect.status(), 303);
  assert.match(page.url(), /guestbook\.pelm$/);
  const newest = page.locator("ol.guestbook li").first();
  assert.equal(await newest.locator("strong").textContent(), name);
  assert.equal(await newest.locator("p").textContent(), text);
  const weight = await page.locator("footer").evaluate((element) => getComputedStyle(element).fontWeight);
  assert.equal(weight, "400", "the footer is bold: an empty entry left an element open");
  await shoot(page, "guestbook");

  await page.locator("input[name=name]").fill(name);
  await page.locator("textarea[name=message]").fill(longText);
  const long = await submit(page, "form button[type=submit]");
  assert.equal(long.redirect.status(), 303);
  assert.equal(await page.locator("ol.guestbook li").first().locator("p").textContent(), longText);
}

// Scripts post forms with fetch and a FormData body, which the browser
// sends as multipart/form-data; the answer follows the redirect to the
// guestbook, which lists the entry first.
async function fetchPost(context, site, name, text) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  await page.goto(new URL("guestbook.pelm", site).href);
  const [post, answer] = await Promise.all([
    page.waitForRequest((request) => request.method() === "POST"),
    page.evaluate(async ([name, text]) => {
      const body = new FormData();
      body.append("name", name);
      body.append("message", text);
      body.append("attachment", new Blob(["not kept\r\n--"], { type: "text/plain" }), "note.txt");
      const response = await fetch("guestbook-post.pelm", { method: "POST", body });
      return { status: response.status, redirected: response.redirected, html: await response.text() };
    }, [name, text]),
  ]);
  assert.match(post.headers()["content-type"] ?? "", /^multipart\/form-data; boundary=/);
  assert.equal(answer.status, 200);
  assert.ok(answer.redirected, "the post redirected to the guestbook");
  const shown = await page.evaluate((html) => {
    const list = new DOMParser().parseFromString(html, "text/html").querySelector("ol.guestbook li");
    return { name: list.querySelector("strong").textContent, text: list.querySelector("p").textContent };
  }, answer.html);
  assert.deepEqual(shown, { name, text });
}

// Every other example page answers and links home.
async function others(context, site) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  for (const path of ["index.pelm", "translate.pelm", "translate.pelm?genre=poetry", "layout.pelm",
                      "include.pelm", "headers.pelm", "browser.pelm"]) {
    const response = await page.goto(new URL(path, site).href);
    assert.equal(response.status(), 200, `status of ${path}`);
    assert.ok(await page.locator('a[href="index.pelm"]').count() > 0, `${path} links home`);
    const styled = await page.evaluate(() => [...document.styleSheets].some((sheet) => sheet.href?.endsWith("/style.css")));
    assert.ok(styled, `${path} uses the site stylesheet`);
    await shoot(page, path.replace(/\.pelm.*$/, "") + (path.includes("?") ? "-poetry" : ""));
  }
}

async function main() {
  const site = required("PELM_URL");
  const name = required("PELM_NAME");
  const text = required("PELM_TEXT");
  const longText = required("PELM_LONG_TEXT");
  await withBrowser({}, async (context) => {
    await japanese(context, site, name, text, longText);
    await guestbook(context, site, required("PELM_GUEST_NAME"), required("PELM_GUEST_TEXT"), longText);
    await fetchPost(context, site, required("PELM_FETCH_NAME"), required("PELM_FETCH_TEXT"));
    await others(context, site);
  });
  console.log("browser test: the Japanese form, the guestbook and a fetch post stored and listed the entries; every page answered");
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
