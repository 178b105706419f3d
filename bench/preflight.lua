-- A browser's CORS preflight for a credentialed GET from the local front end.
wrk.method = "OPTIONS"
wrk.headers["Origin"] = "http://localhost:3000"
wrk.headers["Access-Control-Request-Method"] = "GET"
wrk.headers["Access-Control-Request-Headers"] = "authorization, content-type"
