// Loaded by the test pages' script element, which must not swallow the page.
var loaded = "loaded";
