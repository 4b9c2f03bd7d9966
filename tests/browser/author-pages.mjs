// Opens the author's test pages in headless Chromium: each template page
// beside the same page written by hand (tests/browser/pages), and requires
// the browser to read both alike: standards mode, the same document
// structure, form state, script effects and styles, and the same pixels.
// The pages are served by the caller (tests/e2e/test_served_browser.py).
//
// Environment: PELM_URL (where the pages are served, ending in "/"),
// CHROMIUM (optional: the browser; else chromium on PATH),
// PELM_SCREENSHOTS (optional: a directory for the pictures of the pages).

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { TIMEOUT, withBrowser } from "./chromium.mjs";

// Template page and hand-written page.
const PAIRS = [["form.pelm", "form.html"]];


// What the browser made of the page.
function describe() {
  const q = (selector) => document.querySelector(selector);
  const form = q("form");
  return {
    compatMode: document.compatMode,
    characterSet: document.characterSet,
    title: document.title,
    bodyChildren: Array.from(document.body.children, (element) => element.tagName),
    formChildren: Array.from(form.children, (element) => element.tagName),
    fields: Array.from(form.elements, (field) =>
      `${field.name}=${field.type === "checkbox" ? field.checked : field.value}`),
    textarea: q("textarea").value,
    emptyDiv: q("#empty").childNodes.length,
    nameValue: q("input[name=name]").value,
    brand: q("[data-brand]").getAttribute("data-brand"),
    inline: q("[data-brand]").textContent,
    out: q("#out").textContent,
    outAfter: getComputedStyle(q("#out"), "::after").content,
    boldColor: getComputedStyle(q("p > b")).color,
    spacerHeight: getComputedStyle(q(".spacer")).height,
    text: document.body.innerText,
  };
}

async function open(page, site, name) {
  const response = await page.goto(new URL(name, site).href, { waitUntil: "load" });
  assert.equal(response.status(), 200, `status of ${name}`);
  return {
    contentType: response.headers()["content-type"],
    seen: await page.evaluate(describe),
    picture: await page.screenshot({ fullPage: true }),
  };
}

async function compare(page, site, template, handWritten) {
  const made = await open(page, site, template);
  const written = await open(page, site, handWritten);
  const directory = process.env.PELM_SCREENSHOTS;
  if (directory) {
    writeFileSync(join(directory, `${template}.png`), made.picture);
    writeFileSync(join(directory, `${handWritten}.png`), written.picture);
  }
  assert.equal(made.contentType, "text/html", "the template page's default Content-type");
  assert.deepEqual(made.seen, written.seen, `${template} as the browser read it, against ${handWritten}`);
  const seen = made.seen;
  assert.equal(seen.compatMode, "CSS1Compat");
  assert.equal(seen.characterSet, "UTF-8");
  assert.deepEqual(seen.bodyChildren, ["HEADER", "FORM", "P", "SCRIPT", "SCRIPT", "FOOTER"]);
  assert.deepEqual(seen.fields, ["name=a&copy;b", "text=", "count=2", "gift=true", "news=false", "=" ]);
  assert.equal(seen.textarea, "");
  assert.equal(seen.emptyDiv, 0);
  assert.equal(seen.brand, "A Norvane & Pelm B");
  assert.equal(seen.inline, "太字 斜体 and bold italic\u00a0end");
  assert.equal(seen.out, "script ran: 2 < 3 & loaded");
  assert.equal(seen.outAfter, '" [&]"');
  assert.equal(seen.boldColor, "rgb(170, 0, 0)");
  assert.ok(Buffer.compare(made.picture, written.picture) === 0,
    `${template} and ${handWritten} look different (PELM_SCREENSHOTS keeps the pictures)`);
}

async function main() {
  const site = process.env.PELM_URL;
  if (!site) {
    throw new Error("PELM_URL must be set");
  }
  await withBrowser({ viewport: { width: 640, height: 480 } }, async (context) => {
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    for (const [template, handWritten] of PAIRS) {
      await compare(page, site, template, handWritten);
    }
  });
  console.log(`browser test: ${PAIRS.length} template page(s) read and shown as written by hand`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
