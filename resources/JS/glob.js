// Constants that field properties take.

var display = { visible: 0, hidden: 1, noPrint: 2, noView: 3 };

var border = { s: "solid", d: "dashed", b: "beveled", i: "inset", u: "underline" };

undefined;
