-- Likes and unlikes of a few tools by a few users, each request a random
-- user, tool and direction, so identical requests often run at the same
-- time. Arguments after "--": "tools=ID,ID,...", optionally "mark=/collections"
-- (the mark to toggle, "/like" unless given), and then one bearer token per
-- user. Every answer must be 200; the script checks the counters afterwards.
local tools = {}
local tokens = {}
local mark = "/like"
local thread_count = 0

-- Each thread its own random stream.
function setup(thread)
  thread_count = thread_count + 1
  thread:set("thread_number", thread_count)
end

function init(args)
  for _, arg in ipairs(args) do
    local list = arg:match("^tools=(.*)$")
    local given_mark = arg:match("^mark=(.*)$")
    if list then
      for id in list:gmatch("[^,]+") do
        tools[#tools + 1] = id
      end
    elseif given_mark then
      mark = given_mark
    else
      tokens[#tokens + 1] = arg
    end
  end
  if #tools == 0 or #tokens == 0 then
    error("like_toggle.lua: pass tools=ID,... and tokens after --")
  end
  math.randomseed(os.time() * 100 + (thread_number or 0))
end

function request()
  local method = math.random(2) == 1 and "POST" or "DELETE"
  local path = "/tools/" .. tools[math.random(#tools)] .. mark
  return wrk.format(method, path, { Authorization = "Bearer " .. tokens[math.random(#tokens)] })
end
