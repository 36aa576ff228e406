// Colours as scripts write them: the space's name, then its components from 0 to 1.

var color = {
    transparent: ["T"],
    black: ["G", 0],
    white: ["G", 1],
    dkGray: ["G", 0.25],
    gray: ["G", 0.5],
    ltGray: ["G", 0.75],
    red: ["RGB", 1, 0, 0],
    green: ["RGB", 0, 1, 0],
    blue: ["RGB", 0, 0, 1],
    cyan: ["CMYK", 1, 0, 0, 0],
    magenta: ["CMYK", 0, 1, 0, 0],
    yellow: ["CMYK", 0, 0, 1, 0]
};

(function() {
    function clamp(value)
    {
        return Math.max(0, Math.min(1, value));
    }

    // The colour as red, green and blue, or null when it is transparent or not a colour.
    function toRgb(colour)
    {
        switch (colour[0]) {
        case "G":
            return [colour[1], colour[1], colour[1]];
        case "RGB":
            return [colour[1], colour[2], colour[3]];
        case "CMYK":
            return [1 - clamp(colour[1] + colour[4]), 1 - clamp(colour[2] + colour[4]), 1 - clamp(colour[3] + colour[4])];
        }
        return null;
    }

    color.convert = function(colorArray, cColorSpace) {
        var space = cColorSpace, from = colorArray[0];
        if (from === space || from === "T")
            return colorArray.slice();
        if (space === "T")
            return ["T"];
        if (from === "G" && space === "CMYK")
            return ["CMYK", 0, 0, 0, 1 - colorArray[1]];
        var rgb = toRgb(colorArray);
        if (rgb === null)
            return colorArray.slice();
        switch (space) {
        case "G":
            return ["G", 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]];
        case "RGB":
            return ["RGB"].concat(rgb);
        case "CMYK":
            var k = 1 - Math.max(rgb[0], rgb[1], rgb[2]);
            if (k === 1)
                return ["CMYK", 0, 0, 0, 1];
            return ["CMYK", (1 - rgb[0] - k) / (1 - k), (1 - rgb[1] - k) / (1 - k), (1 - rgb[2] - k) / (1 - k), k];
        }
        return colorArray.slice();
    };

    color.equal = function(colorArray1, colorArray2) {
        if (colorArray1[0] === "T" || colorArray2[0] === "T")
            return colorArray1[0] === colorArray2[0];
        var other = color.convert(colorArray2, colorArray1[0]);
        if (other.length !== colorArray1.length)
            return false;
        for (var i = 1; i < other.length; ++i) {
            if (Math.abs(other[i] - colorArray1[i]) > 1e-6)
                return false;
        }
        return true;
    };
})();

undefined;
