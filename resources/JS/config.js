// Start-up scripts of every document. They build the objects that document scripts see (app, doc, event, field,
// console, global) on one host function, ovApp.sendToApp(type, id, method, args): type names the host object, id
// the document for "doc" and "field" calls and is empty otherwise, and args is an array. A failing host call throws.
// Numbers that the host reads as text are sent as text, or 2.5 would arrive as 2.500000.

// The document that scripts run on; addOpenedDocument sets it.
var _currentDoc = null;

function _ovSend(type, id, method, args)
{
    return ovApp.sendToApp(type, id, method, args);
}

// Text for the host: numbers keep their script form.
function _ovText(value)
{
    return typeof value === "number" ? String(value) : value;
}

// A method's arguments, given either by position or as one object of named arguments.
function _ovArguments(args, names)
{
    var first = args[0];
    if (args.length === 1 && first !== null && typeof first === "object" && !(first instanceof Array)) {
        for (var i = 0; i < names.length; ++i) {
            if (first[names[i]] !== undefined)
                return names.map(function(name) { return first[name]; });
        }
    }
    return Array.prototype.slice.call(args);
}

// The values up to the first absent one: the host refuses undefined where an argument is optional.
function _ovPresent(values)
{
    var present = [];
    for (var i = 0; i < values.length && values[i] !== undefined; ++i)
        present.push(values[i]);
    return present;
}

// An accessor property, enumerable and configurable like the properties that scripts add themselves.
function _ovAccessor(object, name, get, set)
{
    var property = { get: get, enumerable: true, configurable: true };
    property.set = set || function() {};
    Object.defineProperty(object, name, property);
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
