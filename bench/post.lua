-- POST requests: arguments after "--" are an optional JSON body and an
-- optional bearer token ("-" for none), e.g. a tool submission; with no
-- arguments, an empty POST (e.g. a view count).
function init(args)
  wrk.method = "POST"
  if args[1] and args[1] ~= "-" then
    wrk.body = args[1]
    wrk.headers["Content-Type"] = "application/json"
  end
  if args[2] and args[2] ~= "-" then
    wrk.headers["Authorization"] = "Bearer " .. args[2]
  end
end
