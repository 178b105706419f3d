-- Wrong-password logins for an account that exists, so that every request
-- runs a full bcrypt check and is answered 401.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"username_or_email":"user00002","password":"not-the-password"}'
