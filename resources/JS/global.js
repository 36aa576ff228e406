// Values that every script of the application shares: each read and write of a property of global goes to the host.

var global = (function() {
    var methods = {
        setPersistent: function(cVariable, bPersist) {
            _ovSend("global", "", "setPersistent", [_ovText(cVariable), !!bPersist]);
        },
        subscribe: function(cVariable, fCallback) {
            _ovSend("global", "", "subscribe", [_ovText(cVariable)]);
        }
    };

    // The engine hands index keys such as global[7] to the traps as numbers.
    function key(name)
    {
        return typeof name === "number" ? String(name) : name;
    }

    return new Proxy({}, {
        get: function(target, name) {
            name = key(name);
            if (typeof name !== "string")
                return undefined;
            if (methods.hasOwnProperty(name))
                return methods[name];
            var value = _ovSend("global", "", "Get", [name]);
            // Conversions such as String(global) find the usual methods when no global has their name.
            return value === undefined && name in Object.prototype ? Object.prototype[name] : value;
        },
        set: function(target, name, value) {
            name = key(name);
            if (typeof name === "string")
                _ovSend("global", "", "Set", [name, value]);
            return true;
        }
    });
})();

undefined;
