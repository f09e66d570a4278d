// Drives one page of Debian's chromium through playwright-core for the drills, one JSON command
// a line on standard input, one JSON answer a line on standard output:
//   {"cmd":"open","url":...,"width":390,"height":844,"scheme":"dark"}
//   {"cmd":"text","selector":...}        -> {"ok":true,"value":"..."}
//   {"cmd":"eval","expr":...}            -> {"ok":true,"value":...}
//   {"cmd":"scheme","value":"light"}
//   {"cmd":"shot","path":...}
//   {"cmd":"dialogs"}                    -> {"ok":true,"value":[messages of alerts seen]}
//   {"cmd":"close"}
import { chromium } from "playwright-core";
import { accessSync, constants } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

function onPath(name) {
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = join(dir || ".", name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch { /* next */ }
  }
  return null;
}

const executablePath = onPath("chromium");
if (!executablePath) {
  console.log(JSON.stringify({ ok: false, error: "chromium is not on the PATH" }));
  process.exit(1);
}
// Chromium's sandbox refuses to run as root; as a user it stays on.
const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
const browser = await chromium.launch({ executablePath, args, headless: true });
let context = null, page = null;
const dialogs = [];

async function run(c) {
  switch (c.cmd) {
    case "open":
      context = await browser.newContext({ viewport: { width: c.width || 390, height: c.height || 844 },
                                           deviceScaleFactor: c.scale || 2, colorScheme: c.scheme || "dark",
                                           isMobile: true, hasTouch: true });
      page = await context.newPage();
      page.on("dialog", async (d) => { dialogs.push(d.message()); await d.dismiss(); });
      await page.goto(c.url, { waitUntil: "load" });
      return null;
    case "text":
      return await page.locator(c.selector).first().textContent({ timeout: 2000 });
    case "eval":
      return await page.evaluate(c.expr);
    case "scheme":
      await page.emulateMedia({ colorScheme: c.value });
      return null;
    case "shot":
      await page.screenshot({ path: c.path, fullPage: c.full === true });
      return null;
    case "dialogs":
      return dialogs;
    case "close":
      await browser.close();
      process.exit(0);
  }
  throw new Error("unknown command " + c.cmd);
}

console.log(JSON.stringify({ ok: true, value: "ready" }));
for await (const line of createInterface({ input: process.stdin })) {
  if (!line.trim()) continue;
  try {
    console.log(JSON.stringify({ ok: true, value: await run(JSON.parse(line)) }));
  } catch (e) {
    console.log(JSON.stringify({ ok: false, error: String(e && e.message || e) }));
  }
}
await browser.close();
