-- Cycles through the item ids given after "--", so the detail reads touch
-- many rows rather than one hot row. A first argument "path=/course/" sets
-- the path before the id (default "/tools/"). The requests are built once
-- per thread.
local requests = {}
local next_index = 0

function init(args)
  local path = "/tools/"
  for _, arg in ipairs(args) do
    local given = arg:match("^path=(.*)$")
    if given then
      path = given
    else
      requests[#requests + 1] = wrk.format("GET", path .. arg)
    end
  end
  if #requests == 0 then
    error("detail.lua: pass item ids after --")
  end
end

function request()
  next_index = next_index % #requests + 1
  return requests[next_index]
end
