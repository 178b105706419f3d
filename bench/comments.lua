-- Cycles through the comment threads of the tool ids given after "--", so
-- the page reads touch many threads rather than one hot one. The requests
-- are built once per thread.
local requests = {}
local next_index = 0

function init(args)
  for _, id in ipairs(args) do
    requests[#requests + 1] = wrk.format("GET", "/tools/" .. id .. "/comments")
  end
  if #requests == 0 then
    error("comments.lua: pass tool ids after --")
  end
end

function request()
  next_index = next_index % #requests + 1
  return requests[next_index]
end
