// The application of XFA forms, which reaches it through the form's host object.

var app = {
    alert: function(cMsg, nIcon, nType, cTitle) {
        if (nIcon === undefined && nType === undefined && cTitle === undefined)
            return xfa.host.messageBox(String(cMsg));  // The host's own title.
        return xfa.host.messageBox(String(cMsg), cTitle === undefined ? "" : String(cTitle), Number(nIcon) || 0,
                                   Number(nType) || 0);
    },
    beep: function(nType) {
        if (nType === undefined)
            xfa.host.beep();
        else
            xfa.host.beep(Number(nType));
    },
    launchURL: function(cURL) {
        xfa.host.gotoURL(String(cURL));
    }
};

// No host method leads to a console, so what a script prints there goes nowhere.
var console = {
    println: function(cMessage) {}
};

undefined;
