// Adds "Download With Haulwise Download Manager" to the link menu and hands the
// link to the helper program through native messaging.
browser.contextMenus.create({
  id: "haulwise-download",
  title: "Download With Haulwise Download Manager",
  contexts: ["link"]
});
browser.contextMenus.onClicked.addListener((info) => {
  if (info.menuItemId === "haulwise-download" && info.linkUrl)
    browser.runtime.sendNativeMessage("haulwise_helper", { link: ":TALLYTABPORT:" + info.linkUrl });
});
