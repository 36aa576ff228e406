// Documents. The host names each by an identifier ("id1", "id2" ...) and announces it with addOpenedDocument. Its
// docProxy is the object that the document's scripts run on: it keeps their top-level variables and functions for
// the document's life, beside the members below.

var _ovDocuments = {};

// The record of a document, made on first mention.
function _ovDocument(id)
{
    if (!_ovDocuments.hasOwnProperty(id))
        _ovDocuments[id] = { id: id, docProxy: _ovMakeDocProxy(id) };
    return _ovDocuments[id];
}

function addOpenedDocument(id)
{
    _currentDoc = _ovDocument(id);
}

function _ovMakeDocProxy(id)
{
    var doc = {};

    function call(method, args)
    {
        return _ovSend("doc", id, method, args);
    }

    function get(method)
    {
        return function() { return call(method, []); };
    }

    function set(method, convert)
    {
        return function(value) { call(method, [convert(value)]); };
    }

    function flag(value)
    {
        return !!value;
    }

    _ovAccessor(doc, "title", get("getTitle"), set("setTitle", _ovText));
    _ovAccessor(doc, "disclosed", get("getDisclosed"), set("setDisclosed", flag));
    _ovAccessor(doc, "calculate", get("getCalculate"), set("setCalculate", flag));
    _ovAccessor(doc, "pageNum", get("getPageNum"), set("setPageNum", Number));
    _ovAccessor(doc, "numPages", get("getNumPages"));
    _ovAccessor(doc, "numFields", get("getNumFields"));

    doc.getField = function(cName) {
        var name = String(_ovArguments(arguments, ["cName"])[0]);
        return call("fieldExists", [name]) ? _ovMakeField(id, name) : null;
    };

    doc.getNthFieldName = function(nIndex) {
        return call("getNthFieldName", _ovPresent([_ovArguments(arguments, ["nIndex"])[0]]));
    };

    doc.resetForm = function(aFields) {
        var fields = _ovArguments(arguments, ["aFields"])[0];
        if (fields === undefined || fields === null) {
            call("resetForm", []);
            return;
        }
        var names = fields instanceof Array ? fields : [fields];
        call("resetForm", [names.map(String)]);
    };

    doc.calculateNow = function() {
        call("calculateNow", []);
    };

    doc.setAction = function(cTrigger, cScript) {
        var args = _ovArguments(arguments, ["cTrigger", "cScript"]);
        call("setAction", _ovPresent([_ovText(args[0]), _ovText(args[1])]));
    };

    doc.print = function() {
        call("print", []);
    };

    return doc;
}

undefined;
