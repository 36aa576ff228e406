// XFA objects as scripts see them. A node's properties and methods are the host's: a method is whatever the object
// says it contains, every other name is a property, and an unknown property of a node names its children.
// node.evaluate(script) runs a form's script with the node as this and the names of the form in scope.

var _ovGlobal = this;
var _ovXfaMethods = {};
var _ovXfaNodes = {};
var _ovXfaScript = "";

// A field ignores null, and reads a number as its text.
function _ovXfaWritten(name, value)
{
    if (name !== "rawValue")
        return value;
    if (value === null)
        return "";
    return typeof value === "number" ? String(value) : value;
}

// One proxy for each identifier and kind, so that scripts may compare the objects they get.
function _ovNode(id, childrenOnly)
{
    var key = id + (childrenOnly ? "c" : "");
    if (!_ovXfaNodes.hasOwnProperty(key))
        _ovXfaNodes[key] = _ovMakeNode(id, childrenOnly);
    return _ovXfaNodes[key];
}

function _ovMakeNode(id, childrenOnly)
{
    var request = childrenOnly ? _ovXfaChildProperty : _ovXfaProperty;
    var node;

    function isMethod(name)
    {
        var key = id + ":" + name;
        if (!_ovXfaMethods.hasOwnProperty(key))
            _ovXfaMethods[key] = _ovXfaSend(id, "ovContainsMethod", _ovXfaCallMethod, [name]) === 1;
        return _ovXfaMethods[key];
    }

    // The names of the script's form, looked up from this node; the script's own and global names come first.
    function scope()
    {
        var found = {};
        return new Proxy({}, {
            has: function(target, name) {
                if (typeof name !== "string" || name in _ovGlobal)
                    return false;
                if (!found.hasOwnProperty(name))
                    found[name] = node.resolveNode(name);
                return found[name] !== null;
            },
            get: function(target, name) {
                return found[name];
            }
        });
    }

    // The completion value of the script, which a validation's script test reads.
    function evaluate(script)
    {
        _ovXfaScript = String(script);
        return (function() {
            with (scope()) {
                return eval(_ovXfaScript);
            }
        }).call(node);
    }

    node = new Proxy({}, {
        get: function(target, name) {
            if (typeof name !== "string")
                return undefined;
            if (name === "evaluate")
                return evaluate;
            if (name === "toString" || name === "valueOf")
                return function() { return "[object XFAObject]"; };
            if (isMethod(name))
                return function() { return _ovXfaSend(id, name, _ovXfaCallMethod, Array.prototype.slice.call(arguments)); };
            return _ovXfaSend(id, name, request, []);
        },
        set: function(target, name, value) {
            if (typeof name === "string")
                _ovXfaSend(id, name, request, [_ovXfaWritten(name, value)]);
            return true;
        }
    });
    return node;
}

var xfa = _ovNode(0, false);

// Form scripts name the event and the host without xfa. before them.
Object.defineProperty(this, "event", { get: function() { return xfa.event; }, enumerable: true });
Object.defineProperty(this, "host", { get: function() { return xfa.host; }, enumerable: true });

undefined;
