// Runs the shipped extension's background script against a stand-in of the
// browser's extension API, once for each way the native host can answer, and
// prints what the script did as JSON: the menu entries it made, the messages
// it sent and the errors nobody handled.
//   node extension_background.mjs <background.js>
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(process.argv[2], "utf8");
const unhandled = [];
process.on("unhandledRejection", (e) => unhandled.push(String(e)));
process.on("uncaughtException", (e) => unhandled.push(String(e)));

const answers = {
  ok: () => Promise.resolve({ ok: true }),
  error: () => Promise.resolve({ ok: false, error: "the link was not handed over" }),
  missing: () => Promise.reject(new Error("No such native application haulwise_helper")),
  thrown: () => { throw new Error("nativeMessaging is not allowed"); },
};

const report = {};
for (const [name, answer] of Object.entries(answers)) {
  const seen = { created: [], sent: [], errors: [] };
  let onClicked = null;
  const browser = {
    contextMenus: {
      create: (entry) => seen.created.push(entry),
      onClicked: { addListener: (f) => { onClicked = f; } },
    },
    runtime: {
      sendNativeMessage: (host, message) => { seen.sent.push({ host, message }); return answer(); },
    },
  };
  vm.runInNewContext(source, { browser });
  for (const info of [
    { menuItemId: "haulwise-download", linkUrl: "http://rapidshare.com/files/1/a.zip" },
    { menuItemId: "something-else", linkUrl: "http://rapidshare.com/files/2/b.zip" },
    { menuItemId: "haulwise-download", linkUrl: "http://rapidshare.com/files/3/c.zip" },
  ]) {
    try {
      onClicked(info);
    } catch (e) {
      seen.errors.push(String(e));
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 50));
  seen.errors.push(...unhandled.splice(0));
  report[name] = seen;
}
console.log(JSON.stringify(report));
