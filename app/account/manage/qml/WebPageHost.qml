import Tovren.Account.Manage.Web

// Loaded by the web page screen on its first use: importing the browser plugin here, not in the
// screen, keeps the web engine out of the process until a page is opened.
WebPage {}
