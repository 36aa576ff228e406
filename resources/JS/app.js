// The application: messages, sounds, links, documents and the viewer's identity.

var app = {};

(function() {
    function call(method, args)
    {
        return _ovSend("app", "", method, args);
    }

    function get(method)
    {
        return function() { return call(method, []); };
    }

    app.alert = function(cMsg, nIcon, nType, cTitle) {
        var args = _ovArguments(arguments, ["cMsg", "nIcon", "nType", "cTitle"]);
        // Arguments left out before a given one take the host's defaults.
        var defaults = ["", 0, 0, ""], given = 0;
        for (var i = 0; i < args.length && i < 4; ++i) {
            if (args[i] !== undefined)
                given = i + 1;
        }
        var sent = [];
        for (i = 0; i < given; ++i)
            sent.push(args[i] === undefined ? defaults[i] : (i === 0 || i === 3 ? _ovText(args[i]) : args[i]));
        return call("alert", sent);
    };

    app.beep = function(nType) {
        call("beep", _ovPresent([nType]));
    };

    app.launchURL = function(cURL, bNewFrame) {
        var args = _ovArguments(arguments, ["cURL", "bNewFrame"]);
        call("launchURL", _ovPresent([_ovText(args[0]), args[1]]));
    };

    app.openDoc = function(cPath) {
        var args = _ovArguments(arguments, ["cPath"]);
        return _ovDocument(call("openDoc", _ovPresent([_ovText(args[0])]))).docProxy;
    };

    app.newDoc = function(nWidth, nHeight) {
        var args = _ovArguments(arguments, ["nWidth", "nHeight"]);
        return _ovDocument(call("newDoc", _ovPresent([args[0], args[1]]))).docProxy;
    };

    _ovAccessor(app, "calculate", get("getCalculate"), function(value) { call("setCalculate", [!!value]); });
    _ovAccessor(app, "activeDocs", function() {
        return call("getActiveDocs", []).map(function(id) { return _ovDocument(id).docProxy; });
    });
    _ovAccessor(app, "platform", get("getPlatform"));
    _ovAccessor(app, "viewerType", get("getViewerType"));
    _ovAccessor(app, "viewerVariation", get("getViewerVariation"));
    _ovAccessor(app, "viewerVersion", function() { return Number(call("getViewerVersion", [])); });
})();

undefined;
