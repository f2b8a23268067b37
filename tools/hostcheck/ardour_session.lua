-- Drives Ardour's headless Lua session host (ardour7-lua) for ardour_check.sh.
--   ardour7-lua ardour_session.lua create <session-dir> <name> <VST3|LV2>
--   ardour7-lua ardour_session.lua reopen <session-dir> <name> <VST3|LV2>
-- "create" makes a session with a stereo and a mono track, each holding the
-- plug-in, lists the parameters as the host sees them, sets Level and Turbo,
-- records a few seconds of the dummy backend's pink noise on both tracks (the
-- plug-in's input) and saves the session with four snapshots for export: the
-- main one plays the stereo track, "mono" the mono track, "bypass" and
-- "bypass-mono" the same with the plug-ins deactivated (the host's own path, to
-- measure its export fade-in). "reopen" loads it again and checks the values
-- came back.
-- Any failed check raises an error, which makes ardour7-lua exit non-zero.

local phase, dir, name, format = arg[1], arg[2], arg[3], arg[4]
assert(phase and dir and name and format, "usage: create|reopen <session-dir> <name> <VST3|LV2>")

local LV2_URI = "https://www.velmor.example/plugins/Velmor"
local TRACK, MONO = "Velmor", "Mono"
local LEVEL, TURBO = 0.8, 1
local EXPECTED = { -- name, lower, upper, default, is a switch
  { "Enable", 0, 1, 1, true }, { "Level", 0, 1, 0, false }, { "Turbo", 0, 1, 0, true },
  { "Safe", 0, 1, 0, true }, { "Monitor", 0, 1, 0, true },
}
local failures = 0

local function check(ok, what)
  print(string.format("  [%s] %s", ok and "ok" or "FAIL", what))
  if not ok then failures = failures + 1 end
end

local function new_plugin()
  if format == "VST3" then
    return ARDOUR.LuaAPI.new_plugin(Session, "Velmor", ARDOUR.PluginType.VST3, "")
  end
  return ARDOUR.LuaAPI.new_plugin(Session, LV2_URI, ARDOUR.PluginType.LV2, "")
end

-- The plug-in's host controls by display name. VST3 parameters are numbered
-- controls; JUCE's LV2 wrapper publishes patch:Parameter properties, which
-- Ardour names "property-<uri>:<id>", so those are matched by their ID.
local LV2_IDS = { dbEnable = "Enable", dbMain = "Level", dbTurbo = "Turbo", dbSafe = "Safe", dbMonitor = "Monitor" }

local function controls(proc)
  local pi = proc:to_insert()
  local au = proc:to_automatable()
  local list = {}
  if format == "VST3" then
    local plug = pi:plugin(0)
    for i = 0, plug:parameter_count() - 1 do
      if plug:parameter_is_control(i) and plug:parameter_is_input(i) then
        local _, t = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
        local ac = au:automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false)
        list[#list + 1] = { key = "parameter " .. i, name = plug:parameter_label(i), desc = t[2], ac = ac }
      end
    end
  else
    for p in au:all_automatable_params():iter() do
      local ac = au:automation_control(p, false)
      local id = ac:name():match("^property%-" .. LV2_URI:gsub("%p", "%%%0") .. ":(.+)$")
      if id then
        list[#list + 1] = { key = "property " .. id, name = LV2_IDS[id] or id, desc = ac:desc(), ac = ac }
      end
    end
  end
  return list
end

local function by_name(list)
  local m = {}
  for _, c in ipairs(list) do m[c.name] = c end
  return m
end

local function find_plugin(track)
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "no plug-in on track " .. track:name())
  return proc
end

local function use_pink_noise_input()
  -- The dummy backend's capture ports play a generator; its pink noise is the test signal.
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend, "no dummy audio backend")
  backend:set_device_name("Pink Noise")
  return backend
end

local function print_values(list)
  for _, c in ipairs(list) do
    print(string.format("    %-14s %-8s value %.9g", c.key, c.name, c.ac:get_value()))
  end
end

local function create()
  local backend = use_pink_noise_input()
  assert(create_session(dir, name, 48000), "cannot create session " .. dir)
  print(string.format("session %s/%s at %d Hz, engine block %d", dir, name, Session:nominal_sample_rate(), backend:buffer_size()))

  -- A mono track first. Velmor should run mono in, mono out where the host offers
  -- that arrangement; Ardour 7.3 keeps the instance at its stereo default and feeds
  -- the one channel to both inputs, which the engine processes exactly as mono.
  -- (Strict I/O would leave the second input silent, which is not mono processing.)
  local mono = Session:new_audio_track(1, 1, nil, 1, MONO, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
  mono:panner_shell():set_bypassed(true) -- no pan law between the plug-in and the export
  local mproc = new_plugin()
  assert(not mproc:isnil(), "the host has no " .. format .. " plug-in named Velmor")
  check(mono:add_processor_by_index(mproc, 0, nil, true) == 0, format .. " inserted on a mono track")
  local mpi = mproc:to_insert()
  local natural_in, natural_out = mpi:natural_input_streams():n_audio(), mpi:natural_output_streams():n_audio()
  print(string.format("  mono track: insert %d in, %d out; plug-in instance configured %d in, %d out%s",
    mpi:input_streams():n_audio(), mpi:output_streams():n_audio(), natural_in, natural_out,
    (natural_in == 1 and natural_out == 1) and " (mono)" or " (the host offers no mono arrangement)"))
  check(mpi:input_streams():n_audio() == 1, "mono track: the plug-in takes the track's one channel")

  local track = Session:new_audio_track(2, 2, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
  local proc = new_plugin()
  check(track:add_processor_by_index(proc, 0, nil, true) == 0, format .. " inserted on a stereo track")
  local pi = proc:to_insert()
  local plug = pi:plugin(0)
  print(string.format("  plug-in: name %q, maker %q, id %s, category %q", plug:name(), plug:get_info().creator, plug:unique_id(), plug:get_info().category))
  check(plug:name() == "Velmor" and plug:get_info().creator == "Velmor Audio", "name Velmor, maker Velmor Audio")
  check(pi:input_streams():n_audio() == 2 and pi:output_streams():n_audio() == 2,
    string.format("stereo track: plug-in runs %d in, %d out", pi:input_streams():n_audio(), pi:output_streams():n_audio()))

  local list = controls(proc)
  print("  parameters as the host lists them:")
  for _, c in ipairs(list) do
    local d = c.desc
    print(string.format("    %-14s %-8s range %g..%g default %g %s value %g", c.key, c.name, d.lower, d.upper, d.normal, d.toggled and "switch" or "continuous", c.ac:get_value()))
  end
  local m = by_name(list)
  for i, e in ipairs(EXPECTED) do
    local c = m[e[1]]
    check(c ~= nil and list[i] == c, string.format("parameter %d is %s", i - 1, e[1]))
    if c then
      check(c.desc.lower == e[2] and c.desc.upper == e[3] and c.desc.normal == e[4],
        string.format("%s range %g..%g default %g", e[1], e[2], e[3], e[4]))
    end
  end
  if format == "VST3" then
    check(#list == 6 and list[6].name == "Bypass", "sixth parameter is the wrapper's Bypass")
  end

  for _, target in ipairs({ m, by_name(controls(mproc)) }) do
    target.Level.ac:set_value(LEVEL, PBD.GroupControlDisposition.NoGroup)
    target.Turbo.ac:set_value(TURBO, PBD.GroupControlDisposition.NoGroup)
  end
  sleep(0.5) -- LV2 property changes travel to the plug-in in the next cycles
  print(string.format("  set Level %g, Turbo %g; the host now reads:", LEVEL, TURBO))
  print_values(list)
  check(math.abs(m.Level.ac:get_value() - LEVEL) < 1e-6 and m.Turbo.ac:get_value() == TURBO, "Level and Turbo read back")

  -- Record the raw input of both tracks for a few seconds; the takes are the
  -- plug-ins' input, the session exports later their output.
  for _, t in ipairs({ track, mono }) do t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup) end
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  sleep(3)
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  sleep(1.5)
  for _, t in ipairs({ track, mono }) do
    t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    check(t:playlist():n_regions() == 1, "recorded one region of input on " .. t:name())
    for r in t:playlist():region_list():iter() do
      print(string.format("  region %s: %d samples", r:name(), r:length():samples()))
    end
  end
  -- Without region fades the export sees exactly the recorded samples.
  Session:cfg():set_use_region_fades(false)

  local function snapshot(snap, playing, active)
    track:mute_control():set_value(playing == track and 0 or 1, PBD.GroupControlDisposition.NoGroup)
    mono:mute_control():set_value(playing == mono and 0 or 1, PBD.GroupControlDisposition.NoGroup)
    for _, p in ipairs({ proc, mproc }) do
      if active then p:activate() else p:deactivate() end
    end
    sleep(0.2) -- mute changes take effect in the next process cycles
    check(track:muted() == (playing ~= track) and mono:muted() == (playing ~= mono), "snapshot '" .. snap .. "': one track plays")
    check(Session:save_state(snap, false, false, false, false, false) == 0, "snapshot '" .. snap .. "' saved")
  end
  snapshot("mono", mono, true)
  snapshot("bypass", track, false)
  snapshot("bypass-mono", mono, false)
  snapshot("", track, true)
  close_session()
end

local function reopen()
  assert(load_session(dir, name), "cannot load session " .. dir)
  local track = Session:route_by_name(TRACK)
  assert(not track:isnil(), "track " .. TRACK .. " missing after reload")
  local proc = find_plugin(track)
  check(proc:to_insert():plugin(0):name() == "Velmor", format .. " plug-in restored on the track")
  sleep(0.5)
  local list = controls(proc)
  print("  values after reopening:")
  print_values(list)
  local m = by_name(list)
  local want = { Enable = 1, Level = LEVEL, Turbo = TURBO, Safe = 0, Monitor = 0 }
  if format == "LV2" then
    -- Ardour 7.3 stores no value for LV2 patch:Parameter controls and shows 0
    -- until the plug-in reports one, which JUCE's wrapper does not do unasked;
    -- the plug-in's own state (state.ttl) is checked by check_state.py instead.
    print("  (LV2: the host keeps no values of its own for these controls; the instance restored from")
    print("   the state the host saved writes its values into snapshot 'reopened', checked next)")
    want = nil
  end
  for _, e in ipairs(want and EXPECTED or {}) do
    local c = m[e[1]]
    check(c ~= nil and math.abs(c.ac:get_value() - want[e[1]]) < 1e-6, string.format("%s came back as %g", e[1], want[e[1]]))
  end
  check(Session:save_state("reopened", false, false, false, false, false) == 0, "reopened session saved as snapshot 'reopened'")
  close_session()
end

if phase == "create" then create() elseif phase == "reopen" then reopen() else error("unknown phase " .. phase) end
if failures > 0 then error(failures .. " check(s) failed") end
