// The event that a script runs for. Every property asks the host when it is used: the host refills the event before
// each script, and scripts of the same event see each other's changes.

var event = {};

(function() {
    function get(method)
    {
        return function() { return _ovSend("event", "", method, []); };
    }

    function set(method, convert)
    {
        return function(value) { _ovSend("event", "", method, [convert ? convert(value) : value]); };
    }

    _ovAccessor(event, "type", get("getType"));
    _ovAccessor(event, "name", get("getName"));
    _ovAccessor(event, "targetName", get("getTargetName"));
    _ovAccessor(event, "willCommit", get("getWillCommit"));
    _ovAccessor(event, "rc", get("getRc"), set("setRc", function(value) { return !!value; }));
    _ovAccessor(event, "value", get("getValue"), set("setValue", function(value) {
        return value === undefined ? null : _ovText(value);
    }));
    _ovAccessor(event, "change", get("getChange"), set("setChange", _ovText));
    _ovAccessor(event, "changeEx", get("getChangeEx"), set("setChangeEx"));

    // The field of a field event, otherwise the document.
    _ovAccessor(event, "target", function() {
        if (_currentDoc === null)
            return null;
        var isField;
        try {
            isField = event.type === "Field";
        } catch (e) {
            isField = false;  // Bookmark events have no type name.
        }
        return isField ? _currentDoc.docProxy.getField(event.targetName) : _currentDoc.docProxy;
    });
})();

undefined;
