-- Cycles through the tool ids given after "--", so the detail reads touch
-- many rows rather than one hot row. The requests are built once per thread.
local requests = {}
local next_index = 0

function init(args)
  for _, id in ipairs(args) do
    requests[#requests + 1] = wrk.format("GET", "/tools/" .. id)
  end
  if #requests == 0 then
    error("detail.lua: pass tool ids after --")
  end
end

function request()
  next_index = next_index % #requests + 1
  return requests[next_index]
end
