// Form fields. A field object holds only the document and the field's name, which begins every host call; a name
// followed by "." and a number names one widget of the field. Properties that scripts add are kept without effect.

// The longest chain of parents that getArray follows.
var _ovMaxFieldDepth = 64;

// The longest text that the value getter reads as a number; a longer one is its text. More digits than this mean
// nothing to a form, and a test of the whole text would take time by its length.
var _ovLongestNumber = 400;

function _ovMakeField(docId, name)
{
    var field = {};

    function call(method, args)
    {
        return _ovSend("field", docId, method, [name].concat(args || []));
    }

    function get(method)
    {
        return function() { return call(method); };
    }

    function set(method, convert)
    {
        return function(value) { call(method, [convert ? convert(value) : value]); };
    }

    function text(value)
    {
        if (value === null || value === undefined)
            return "";
        return value instanceof Array ? value.map(_ovText) : _ovText(value);
    }

    Object.defineProperty(field, "name", { value: name, enumerable: true });
    _ovAccessor(field, "value", function() {
        var value = call("getValue");
        var isNumber = typeof value === "string" && value.length <= _ovLongestNumber &&
            /^-?(\d+\.?\d*|\.\d+)$/.test(value);
        return isNumber ? Number(value) : value;
    }, set("setValue", text));
    _ovAccessor(field, "valueAsString", function() {
        var value = call("getValue");
        return value === null || value === undefined ? "" : String(value);
    });
    _ovAccessor(field, "display", get("getDisplay"), set("setDisplay"));
    _ovAccessor(field, "hidden", get("getHidden"), set("setHidden", Boolean));
    _ovAccessor(field, "print", get("getPrint"), set("setPrint", Boolean));
    _ovAccessor(field, "borderStyle", get("getBorderStyle"), set("setBorderStyle", _ovText));
    _ovAccessor(field, "rect", get("getRect"), set("setRect"));
    _ovAccessor(field, "fillColor", get("getFillColor"), set("setFillColor"));
    _ovAccessor(field, "bgColor", get("getBgColor"), set("setBgColor"));
    _ovAccessor(field, "strokeColor", get("getStrokeColor"), set("setStrokeColor"));
    _ovAccessor(field, "borderColor", get("getBorderColor"), set("setBorderColor"));
    _ovAccessor(field, "charLimit", get("getCharLimit"), set("setCharLimit"));
    _ovAccessor(field, "type", get("getType"));
    _ovAccessor(field, "page", get("getPage"));
    _ovAccessor(field, "currentValueIndices", get("getCurrentValueIndices"));

    // The terminal fields at and below this one, in the order of their parents' kids.
    field.getArray = function() {
        var terminals = [];
        (function collect(fullName, depth) {
            var kids = depth < _ovMaxFieldDepth ? _ovSend("field", docId, "getChildren", [fullName]) : [];
            // Widgets are kids without a name of their own: they bear their field's name.
            kids = kids.filter(function(kid) { return kid !== fullName; });
            if (kids.length === 0)
                terminals.push(_ovMakeField(docId, fullName));
            for (var i = 0; i < kids.length; ++i)
                collect(kids[i], depth + 1);
        })(name, 0);
        return terminals;
    };

    field.isBoxChecked = function(nWidget) {
        return _ovSend("field", docId, "isBoxChecked", [name + "." + String(nWidget === undefined ? 0 : nWidget)]);
    };

    field.buttonGetCaption = function(nFace) {
        return call("buttonGetCaption", _ovPresent([nFace]));
    };

    field.buttonSetCaption = function(cCaption, nFace) {
        var args = _ovArguments(arguments, ["cCaption", "nFace"]);
        call("buttonSetCaption", _ovPresent([_ovText(args[0]), args[1]]));
    };

    field.setFocus = function() {
        call("setFocus");
    };

    field.setAction = function(cTrigger, cScript) {
        var args = _ovArguments(arguments, ["cTrigger", "cScript"]);
        call("setAction", _ovPresent([_ovText(args[0]), _ovText(args[1])]));
    };

    return field;
}

undefined;
