// Posts the guestbook's fields twice in headless Chromium: once from a page
// of another site (another port of the same host, which the browser calls
// "same-site"), which the program must refuse with 403, and once from the
// guestbook's own form, which it must accept. The stored guestbook is
// checked by the caller (tests/e2e/test_served_browser.py), which starts
// both servers.
//
// Environment: PELM_URL (the site, ending in "/"), PELM_FOREIGN_URL (the
// other site's page, whose form posts to the guestbook), PELM_GUEST_NAME
// and PELM_GUEST_TEXT (typed into the guestbook's own form), CHROMIUM
// (optional: the browser; else chromium on PATH).

import assert from "node:assert/strict";
import { TIMEOUT, withBrowser } from "./chromium.mjs";

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} must be set`);
  }
  return value;
}

// Clicks the button and waits for the page the post leads to; returns the
// post's request headers as sent and its response.
async function submit(page, button) {
  const [post] = await Promise.all([
    page.waitForRequest((request) => request.method() === "POST"),
    page.waitForNavigation({ waitUntil: "load" }),
    page.locator(button).click(),
  ]);
  return { headers: await post.allHeaders(), answer: await post.response() };
}

async function fromAnotherSite(context, foreign, site) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  const shown = await page.goto(foreign);
  assert.equal(shown.status(), 200);
  const { headers, answer } = await submit(page, "#send");
  assert.equal(headers["origin"], new URL(foreign).origin);
  assert.equal(headers["sec-fetch-site"], "same-site");
  assert.equal(new URL(answer.url()).origin, new URL(site).origin);
  assert.equal(answer.status(), 403);
  assert.match(await page.locator("body").textContent(), /The request came from another site\./);
}

async function fromTheSiteItself(context, site, name, text) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  const form = await page.goto(new URL("guestbook.pelm", site).href);
  assert.equal(form.status(), 200);
  await page.locator("input[name=name]").pressSequentially(name);
  await page.locator("textarea[name=message]").pressSequentially(text);
  const { headers, answer } = await submit(page, "form button[type=submit]");
  assert.equal(headers["sec-fetch-site"], "same-origin");
  assert.equal(answer.status(), 303);
  assert.match(page.url(), /guestbook\.pelm$/);
  assert.equal(await page.locator("ol.guestbook li").first().locator("p").textContent(), text);
}

async function main() {
  const site = required("PELM_URL");
  await withBrowser({}, async (context) => {
    await fromAnotherSite(context, required("PELM_FOREIGN_URL"), site);
    await fromTheSiteItself(context, site, required("PELM_GUEST_NAME"), required("PELM_GUEST_TEXT"));
  });
  console.log("browser test: the other site's post was refused, the site's own form was stored");
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
