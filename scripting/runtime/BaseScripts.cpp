// The runtime's own scripts, embedded so that an installed client needs no script folder.
#include "scripting/runtime/State.h"

namespace luart {

// Delegates and events. Loaded when the state is created: class registration makes delegate
// constructors from luart.delegatetype.
const char* const kBaseCoreScript = R"LUA(
local luart = luart
local type, getmetatable, setmetatable, rawequal, error, tostring, select =
      type, getmetatable, setmetatable, rawequal, error, tostring, select
local invoke = luart.invoke

-- protect(f, ...): f(...) in protected mode; an error goes to the host's error handler and the
-- caller continues. On LuaJIT a Lua-side xpcall, which the compiler keeps inside the caller's
-- trace (a call through the C function invoke would end it); PUC Lua's xpcall takes no
-- arguments, so it goes through invoke.
local protect = invoke
if luart.jit then
  local xpcall, report, onerror = xpcall, luart.report, luart.traceback
  protect = function(f, ...)
    local ok, err = xpcall(f, onerror, ...)
    if not ok then
      if type(err) == "table" then report(err[1], err[2]) else report(tostring(err)) end
    end
  end
end
luart.protect = protect

local function callable(f)
  if type(f) == "function" then return true end
  local mt = (type(f) == "table" or type(f) == "userdata") and getmetatable(f)
  return type(mt) == "table" and mt.__call ~= nil
end

-- A function bound to an optional self, as created by delegate constructors.
local Delegate = {}
Delegate.__index = Delegate
Delegate.__call = function(d, ...)
  if d.obj ~= nil then return d.func(d.obj, ...) end
  return d.func(...)
end
Delegate.__eq = function(a, b) return rawequal(a.func, b.func) and a.obj == b.obj end
Delegate.__tostring = function(d) return (d.type or "delegate") .. ": " .. tostring(d.func) end

function luart.delegate(func, obj, typename)
  if not callable(func) then
    error((typename or "delegate") .. ": argument #1 expected function, got " .. type(func), 2)
  end
  return setmetatable({func = func, obj = obj, type = typename}, Delegate)
end
function luart.delegatetype(name)
  return function(func, obj) return luart.delegate(func, obj, name) end
end
function luart.isdelegate(x) return getmetatable(x) == Delegate end

-- Multicast event: handlers run in order, each protected (an error is reported to the host and
-- the rest still run). Removing during a dispatch only marks the entry; the list is compacted
-- once no dispatch is running. Handlers added during a dispatch run from the next one.
local Event = {}
Event.__index = Event

local function split(func, obj)
  if getmetatable(func) == Delegate then return func.func, func.obj end
  return func, obj
end

function luart.event(name)
  return setmetatable({name = name or "event", list = {}, n = 0, lock = 0, dirty = false}, Event)
end
function luart.isevent(x) return getmetatable(x) == Event end

function Event:Add(func, obj)
  local f, o = split(func, obj)
  if not callable(f) then
    error(self.name .. ":Add: argument #1 expected function, got " .. type(f), 2)
  end
  local n = self.n + 1
  self.list[n] = {func = f, obj = o}
  self.n = n
  return self
end

function Event:Remove(func, obj)
  local f, o = split(func, obj)
  local list = self.list
  for i = 1, self.n do
    local h = list[i]
    if not h.removed and rawequal(h.func, f) and h.obj == o then
      h.removed = true
      self.dirty = true
      if self.lock == 0 then self:Compact() end
      return true
    end
  end
  return false
end

function Event:Compact()
  local list, j = self.list, 0
  for i = 1, self.n do
    local h = list[i]
    if not h.removed then j = j + 1; list[j] = h end
  end
  for i = j + 1, self.n do list[i] = nil end
  self.n, self.dirty = j, false
end

function Event:Count()
  local c = 0
  for i = 1, self.n do if not self.list[i].removed then c = c + 1 end end
  return c
end

function Event:Clear()
  for i = 1, self.n do self.list[i].removed = true end
  self.dirty = true
  if self.lock == 0 then self:Compact() end
end

function Event:Dispatch(...)
  self.lock = self.lock + 1
  local list = self.list
  if select("#", ...) == 0 then
    -- The frame events: no arguments to pass on, which keeps the loop compiled on LuaJIT.
    for i = 1, self.n do
      local h = list[i]
      if h and not h.removed then
        if h.obj ~= nil then protect(h.func, h.obj) else protect(h.func) end
      end
    end
  else
    for i = 1, self.n do
      local h = list[i]
      if h and not h.removed then
        if h.obj ~= nil then protect(h.func, h.obj, ...) else protect(h.func, ...) end
      end
    end
  end
  self.lock = self.lock - 1
  if self.lock == 0 and self.dirty then self:Compact() end
end

Event.__call = function(self, ...) return self:Dispatch(...) end
Event.__add = function(a, b)
  if getmetatable(a) == Event then return a:Add(b) end
  return b:Add(a)
end
Event.__sub = function(a, b)
  if getmetatable(a) == Event then a:Remove(b); return a end
  b:Remove(a)
  return b
end
Event.__tostring = function(e) return "event " .. e.name end

-- Two delegates combine into an event.
Delegate.__add = function(a, b)
  local e = luart.event()
  e:Add(a)
  e:Add(b)
  return e
end
)LUA";

// Frame events, the frame clock and coroutine waits. Loaded by State::Start; the Looper calls
// luart._update / _lateupdate / _fixedupdate.
const char* const kBaseLoopScript = R"LUA(
local luart = luart
local create, resume, running, yield, status =
      coroutine.create, coroutine.resume, coroutine.running, coroutine.yield, coroutine.status
local traceback, tostring, error = debug.traceback, tostring, error

local Time = {deltaTime = 0, unscaledDeltaTime = 0, time = 0, unscaledTime = 0,
              fixedDeltaTime = 0.02, frameCount = 0}
luart.time = Time

-- The looper raises its own events: a script that assigns the globals only loses its access.
local updateBeat = luart.event("UpdateBeat")
local lateUpdateBeat = luart.event("LateUpdateBeat")
local fixedUpdateBeat = luart.event("FixedUpdateBeat")
UpdateBeat, LateUpdateBeat, FixedUpdateBeat = updateBeat, lateUpdateBeat, fixedUpdateBeat

-- The frame calls of script-bound components: f(obj) for each record in the order subscribed,
-- each protected, after the frame event and its waits. A record is cancelled by marking it; the
-- list drops marked records after its next run, so cancelling is constant time. Records added
-- during a run are called from the next one.
local protect = luart.protect
local componentUpdate = {list = {}, n = 0, dirty = false, lock = 0}
local componentLateUpdate = {list = {}, n = 0, dirty = false, lock = 0}

local function runComponents(c)
  local list, n = c.list, c.n
  c.lock = c.lock + 1
  for i = 1, n do
    local r = list[i]
    if not r.removed then protect(r.func, r.obj) end
  end
  c.lock = c.lock - 1
  if c.dirty and c.lock == 0 then
    local j = 0
    for i = 1, c.n do
      local r = list[i]
      if not r.removed then j = j + 1; list[j] = r end
    end
    for i = j + 1, c.n do list[i] = nil end
    c.n, c.dirty = j, false
  end
end

-- luart._subscribe(phase, f, obj): phase 1 each Update, 2 each LateUpdate; returns the function
-- that cancels the subscription.
function luart._subscribe(phase, f, obj)
  local c = phase == 2 and componentLateUpdate or componentUpdate
  local r = {func = f, obj = obj}
  local n = c.n + 1
  c.list[n] = r
  c.n = n
  return function()
    if not r.removed then
      -- Let go of the function and the table at once: the list drops the record later.
      r.removed, r.func, r.obj = true, nil, nil
      c.dirty = true
    end
  end
end

-- Accumulated frame times are sums of rounded doubles; a wait this close to done is done.
local EPSILON = 1e-6

local waiting = {}    -- coroutine -> its wait record
local frameQueue = {} -- waits counted in seconds or frames, ticked after UpdateBeat
local lateQueue = {}  -- waits for the end of the frame, after LateUpdateBeat
local fixedQueue = {} -- waits for a physics step, after FixedUpdateBeat

-- Coroutines started inside one another nest on the C stack; bounded like nested C calls.
local MAXDEPTH, depth = luart.maxdepth, 0

local function run(co, ...)
  if depth >= MAXDEPTH then
    error("stack overflow: coroutines started inside one another more than " .. MAXDEPTH ..
          " levels deep", 3)
  end
  depth = depth + 1
  local ok, err = resume(co, ...)
  depth = depth - 1
  if not ok then luart.report(tostring(err), traceback(co)) end
end

local function tick(list, counted, dt, udt)
  local n = #list
  if n == 0 then return end
  local due, d, j = nil, 0, 0
  for i = 1, n do
    local rec = list[i]
    list[i] = nil
    if not rec.stopped then
      local fire = true
      if counted then
        if rec.frame == Time.frameCount then
          fire = false
        elseif rec.kind == "time" then
          rec.remain = rec.remain - dt
          fire = rec.remain <= EPSILON
        elseif rec.kind == "real" then
          rec.remain = rec.remain - udt
          fire = rec.remain <= EPSILON
        else
          rec.remain = rec.remain - 1
          fire = rec.remain <= 0
        end
      end
      if fire then
        due = due or {}
        d = d + 1
        due[d] = rec
      else
        j = j + 1
        list[j] = rec
      end
    end
  end
  for i = 1, d do
    local rec = due[i]
    if not rec.stopped then
      waiting[rec.co] = nil
      run(rec.co)
    end
  end
end

local function park(what, rec, list)
  local co = running()
  if co == nil then error("coroutine." .. what .. " must be called inside a coroutine", 3) end
  rec.co = co
  rec.frame = Time.frameCount
  waiting[co] = rec
  list[#list + 1] = rec
  return yield()
end

-- Runs f(...) as a coroutine at once; it may wait with the functions below.
function coroutine.start(f, ...)
  local co = create(f)
  run(co, ...)
  return co
end

-- A wait's amount: a number (not NaN), or the default when absent. Anything else is an error of
-- the waiting coroutine alone.
local function amount(what, v, default, unit)
  if v == nil then return default end
  if type(v) ~= "number" then
    error("coroutine." .. what .. ": argument #1 expected number, got " .. type(v), 3)
  end
  if v ~= v then
    error("coroutine." .. what .. ": argument #1 expected a number of " .. unit .. ", got nan", 3)
  end
  return v
end

-- Waits `seconds` of scaled game time (counted from the next frame).
function coroutine.wait(seconds)
  seconds = amount("wait", seconds, 0, "seconds")
  return park("wait", {kind = "time", remain = seconds}, frameQueue)
end

-- Waits `seconds` of unscaled time.
function coroutine.realwait(seconds)
  seconds = amount("realwait", seconds, 0, "seconds")
  return park("realwait", {kind = "real", remain = seconds}, frameQueue)
end

-- Waits `n` frames (1 by default).
function coroutine.step(n)
  n = amount("step", n, 1, "frames")
  return park("step", {kind = "frames", remain = n}, frameQueue)
end

function coroutine.waitforendofframe()
  return park("waitforendofframe", {kind = "late"}, lateQueue)
end

function coroutine.waitforfixedupdate()
  return park("waitforfixedupdate", {kind = "fixed"}, fixedQueue)
end

-- Stops a waiting coroutine: it is never resumed.
function coroutine.stop(co)
  local rec = co and waiting[co]
  if rec then
    rec.stopped = true
    waiting[co] = nil
  end
end

function luart._update(dt, udt)
  Time.deltaTime, Time.unscaledDeltaTime = dt, udt
  Time.time = Time.time + dt
  Time.unscaledTime = Time.unscaledTime + udt
  Time.frameCount = Time.frameCount + 1
  updateBeat:Dispatch()
  tick(frameQueue, true, dt, udt)
  runComponents(componentUpdate)
end

function luart._lateupdate()
  lateUpdateBeat:Dispatch()
  tick(lateQueue, false)
  runComponents(componentLateUpdate)
end

function luart._fixedupdate(fdt)
  Time.fixedDeltaTime = fdt
  fixedUpdateBeat:Dispatch()
  tick(fixedQueue, false)
end
)LUA";

}  // namespace luart
