// Opens every page of the example site in headless Chromium, at a desktop
// width (1200 px) and a phone's (390 px), and requires of each: standards
// mode, the site's one navigation (the same links as the home page's),
// its own title, no horizontal overflow, and no failed resource (a 404 for
// a style sheet, a picture or the favicon). An address where nothing is
// must answer 404 with the site's own page. The site is served by the
// caller (tests/e2e/test_served_browser.py), through lighttpd or through
// pelm.cgi --serve.
//
// Environment: PELM_URL (the site, ending in "/"), CHROMIUM (optional),
// PELM_SCREENSHOTS (optional: a directory for a picture of each page at
// each width), PELM_LABEL (optional: a prefix of those pictures' names).

import assert from "node:assert/strict";
import { join } from "node:path";
import { TIMEOUT, withBrowser } from "./chromium.mjs";

// Page, status, title.
const PAGES = [
  ["index.pelm", 200, "Norvane Pelm examples"],
  ["translate.pelm", 200, "Books by genre"],
  ["browser.pelm", 200, "User-agent branches"],
  ["headers.pelm", 200, "Header lines"],
  ["include.pelm", 200, "Include"],
  ["layout.pelm", 200, "Page layout"],
  ["guestbook.pelm", 200, "Guestbook"],
  ["post.pelm?id=1", 200, "Blog post"],
  // A page's own 404, for a post that is not there.
  ["post.pelm?id=999", 404, "Blog post"],
  ["japanese.pelm", 200, "日本語のフォーム"],
  ["no-such-page.pelm", 404, "Page not found"],
  ["no/such/folder/", 404, "Page not found"],
];
const WIDTHS = [1200, 390];

// What the browser made of the page.
function describe() {
  const nav = document.querySelector("header.site nav");
  const icon = document.querySelector("link[rel~=icon]");
  return {
    compatMode: document.compatMode,
    title: document.title,
    navigation: nav ? Array.from(nav.querySelectorAll("a"), (a) => `${a.textContent} ${a.href}`) : [],
    navigations: document.querySelectorAll("nav").length,
    overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    icon: icon ? icon.href : "",
  };
}

// The page's navigation and what is wrong with it.
async function visit(context, site, width, [name, status, title], home) {
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  await page.setViewportSize({ width, height: 800 });
  const failed = [];
  page.on("response", (response) => {
    const isPage = response.request().resourceType() === "document";
    if (response.status() >= 400 && !isPage) {
      failed.push(`${response.status()} ${response.url()}`);
    }
  });
  page.on("requestfailed", (request) => failed.push(`failed ${request.url()}`));
  const response = await page.goto(new URL(name, site).href, { waitUntil: "load" });
  const label = `${name} at ${width} px`;
  assert.equal(response.status(), status, `status of ${label}`);
  const seen = await page.evaluate(describe);
  // Headless Chromium does not always ask for the favicon: fetch it.
  const icon = seen.icon ? await page.evaluate(async (href) => (await fetch(href)).status, seen.icon) : 0;
  if (process.env.PELM_SCREENSHOTS) {
    const file = `${process.env.PELM_LABEL ?? ""}${name.replace(/[/?=]/g, "_")}-${width}.png`;
    await page.screenshot({ path: join(process.env.PELM_SCREENSHOTS, file), fullPage: true });
  }
  await page.close();
  const problems = [];
  const expect = (good, text) => good || problems.push(`${label}: ${text}`);
  expect(seen.compatMode === "CSS1Compat", "quirks mode");
  expect(seen.title === title, `title "${seen.title}", not "${title}"`);
  expect(seen.navigations === 1, `${seen.navigations} navigations`);
  expect(!home || JSON.stringify(seen.navigation) === JSON.stringify(home),
    `navigation ${JSON.stringify(seen.navigation)} unlike the home page's`);
  expect(seen.overflow <= 0, `${seen.overflow} px wider than the screen`);
  expect(failed.length === 0, `resources failed: ${failed.join(", ")}`);
  expect(icon === 200, `favicon ${seen.icon || "not linked"}: ${icon}`);
  return { navigation: seen.navigation, problems };
}

async function main() {
  const site = process.env.PELM_URL;
  if (!site) {
    throw new Error("PELM_URL must be set");
  }
  const problems = [];
  await withBrowser({}, async (context) => {
    for (const width of WIDTHS) {
      const home = await visit(context, site, width, PAGES[0], null);
      assert.ok(home.navigation.length >= 5, `the home page's navigation: ${home.navigation}`);
      problems.push(...home.problems);
      for (const entry of PAGES.slice(1)) {
        problems.push(...(await visit(context, site, width, entry, home.navigation)).problems);
      }
    }
  });
  assert.deepEqual(problems, [], "what the browser found wrong");
  console.log(`browser test: ${PAGES.length} pages at ${WIDTHS.join(" and ")} px`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
