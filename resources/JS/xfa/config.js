// Start-up scripts of XFA forms. Every XFA object reaches scripts through one host function,
// ovApp.sendToAppXfa(id, name, request, args), where id names the object (0 is the root, xfa) and request is:
var _ovXfaCallMethod = 0;
var _ovXfaProperty = 1;       // read a property (no argument) or write it (one argument)
var _ovXfaChildProperty = 2;  // the same on an object that was reached by name, whose names are its children's
// An object comes back as { id, childrenOnly }; scripts see it as a node (xfa.js). A failing call throws.

function _ovXfaSend(id, name, request, args)
{
    var result = ovApp.sendToAppXfa(id, name, request, args);
    if (result !== null && typeof result === "object" && typeof result.id === "number")
        return _ovNode(result.id, result.childrenOnly === true);
    return result;
}

// The engine keeps no RegExp.$1 to RegExp.$9; every matching method records the groups of its last match here.
(function() {
    var exec = RegExp.prototype.exec;
    var match = String.prototype.match;
    var replace = String.prototype.replace;
    var search = String.prototype.search;

    function record(groups)
    {
        if (groups === null)
            return groups;
        for (var i = 1; i <= 9; ++i)
            RegExp["$" + i] = groups[i] === undefined ? "" : String(groups[i]);
        RegExp.lastMatch = groups[0];
        return groups;
    }

    function copy(pattern, global)
    {
        var flags = (global ? "g" : "") + (pattern.ignoreCase ? "i" : "") + (pattern.multiline ? "m" : "");
        return new RegExp(pattern.source, flags);
    }

    // Records the match that a string method saw last, leaving the caller's expression and its lastIndex alone.
    function recordFrom(pattern, text)
    {
        if (!pattern.global)
            return record(exec.call(copy(pattern, false), text));
        var all = copy(pattern, true), last = null;
        for (var found = exec.call(all, text); found !== null; found = exec.call(all, text)) {
            last = found;
            if (found[0] === "")
                ++all.lastIndex;
        }
        record(last);
    }

    RegExp.prototype.exec = function(text) { return record(exec.call(this, text)); };
    RegExp.prototype.test = function(text) { return this.exec(text) !== null; };
    String.prototype.match = function(pattern) {
        if (!(pattern instanceof RegExp))
            pattern = new RegExp(pattern);
        if (!pattern.global)
            return pattern.exec(String(this));
        var found = match.call(this, pattern);
        recordFrom(pattern, String(this));
        return found;
    };
    String.prototype.replace = function(pattern, replacement) {
        if (!(pattern instanceof RegExp))
            return replace.call(this, pattern, replacement);
        if (typeof replacement !== "function") {
            recordFrom(pattern, String(this));
            return replace.call(this, pattern, replacement);
        }
        return replace.call(this, pattern, function() {
            record(Array.prototype.slice.call(arguments, 0, arguments.length - 2));
            return replacement.apply(this, arguments);
        });
    };
    String.prototype.search = function(pattern) {
        if (!(pattern instanceof RegExp))
            pattern = new RegExp(pattern);
        var at = search.call(this, pattern);
        if (at >= 0)
            recordFrom(copy(pattern, false), String(this));
        return at;
    };
})();

undefined;
