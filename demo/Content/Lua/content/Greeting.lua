-- Part of the demo's downloadable content package (built by scripts/demo.sh): the installed
-- game requires it once the package is in place.
return { text = "hello from the downloaded content package" }
