// Adds "Download With Haulwise Download Manager" to the link menu and hands the
// link to the helper program through native messaging. A missing host or an
// answer with an error shows nothing: the menu entry keeps working.
browser.contextMenus.create({
  id: "haulwise-download",
  title: "Download With Haulwise Download Manager",
  contexts: ["link"]
});
browser.contextMenus.onClicked.addListener((info) => {
  if (info.menuItemId !== "haulwise-download" || !info.linkUrl)
    return;
  try {
    browser.runtime.sendNativeMessage("haulwise_helper", { link: ":TALLYTABPORT:" + info.linkUrl })
      .catch(() => {});
  } catch (e) {
    // Thrown at once where native messaging is not to be had.
  }
});
