// The console: what scripts print goes to the application's console window, which scripts cannot open or close.

var console = {
    println: function(cMessage) {
        _ovSend("console", "", "println", arguments.length === 0 ? [] : [String(cMessage)]);
    },
    show: function() {},
    hide: function() {},
    clear: function() {}
};

undefined;
