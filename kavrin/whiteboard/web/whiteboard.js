// The whiteboard page: members draw strokes together on one canvas.
//
// The app drives the page through the global functions at the end of this
// file (join, safeArea, updateHeader, audioStatus, quit, openDialog,
// saveImage) and hears it through window.orvel.post(path, args): "Hide",
// "QuitChannel", "Audio" and "Image" ({data: PNG data URL}).
//
// Strokes live on the whiteboard server of the meeting (its address comes in
// the page's URL, ?server=http://host:port): a finished stroke is posted to
// /whiteboard/<id>/strokes, and the room's event stream
// (/whiteboard/<id>/events) brings the history on joining, then every
// member's strokes, undos and clears. Points are fractions of the page, so
// members with different screens see the same drawing. A stroke whose post
// failed is posted again (the server ignores a stroke id it already has).
(function () {
    'use strict';

    // The member colours, by join number.
    var COLORS = ['#2188f2', '#43cf51', '#f2b021', '#f27a21', '#e33434'];
    var STROKE_WIDTH = 4;  // at a page 720 pixels high
    var RETRY_MS = 1000;
    var MAX_RETRIES = 20;

    var params = new URLSearchParams(location.search);
    var server = (params.get('server') || '').replace(/\/+$/, '');

    var canvas = document.getElementById('board');
    var g = canvas.getContext('2d');
    var state = {
        joined: false, user: null, channel: null, members: [], shareId: 0, audio: 0, safeArea: null,
        connected: false, strokes: [], color: COLORS[0], dialogOpen: false, saveResults: [], errors: [],
        historyReceived: 0, quits: 0, joins: 0
    };
    var events = null;
    var drawing = null;
    var counter = 0;
    var waiters = [];

    function post(path, args) {
        if (window.orvel) window.orvel.post(path, args === undefined ? null : args);
    }

    function roomUrl(what) {
        return server + '/whiteboard/' + encodeURIComponent(state.channel.whiteBoradCode) + '/' + what;
    }

    // --- drawing ---------------------------------------------------------

    function resize() {
        canvas.width = Math.max(1, Math.round(window.innerWidth));
        canvas.height = Math.max(1, Math.round(window.innerHeight));
        render();
    }

    function lineWidth(stroke) { return stroke.width * canvas.height / 720; }

    function drawStroke(stroke) {
        var pts = stroke.points;
        if (!pts.length) return;
        g.strokeStyle = stroke.color;
        g.fillStyle = stroke.color;
        g.lineWidth = lineWidth(stroke);
        g.lineCap = 'round';
        g.lineJoin = 'round';
        if (pts.length === 1) {
            g.beginPath();
            g.arc(pts[0][0] * canvas.width, pts[0][1] * canvas.height, g.lineWidth / 2, 0, Math.PI * 2);
            g.fill();
            return;
        }
        g.beginPath();
        g.moveTo(pts[0][0] * canvas.width, pts[0][1] * canvas.height);
        for (var i = 1; i < pts.length; i++) g.lineTo(pts[i][0] * canvas.width, pts[i][1] * canvas.height);
        g.stroke();
    }

    function render() {
        g.fillStyle = '#ffffff';
        g.fillRect(0, 0, canvas.width, canvas.height);
        state.strokes.forEach(drawStroke);
        if (drawing) drawStroke(drawing);
        var still = [];
        waiters.forEach(function (w) { if (state.strokes.length >= w.count) w.resolve(state.strokes.length); else still.push(w); });
        waiters = still;
    }

    function indexOfStroke(id) {
        for (var i = 0; i < state.strokes.length; i++) if (state.strokes[i].id === id) return i;
        return -1;
    }

    function addStroke(stroke) {
        if (indexOfStroke(stroke.id) < 0) state.strokes.push(stroke);
    }

    function point(e) {
        return [Math.min(1, Math.max(0, e.clientX / canvas.width)), Math.min(1, Math.max(0, e.clientY / canvas.height))];
    }

    canvas.addEventListener('pointerdown', function (e) {
        if (!state.joined || state.dialogOpen) return;
        counter += 1;
        drawing = {
            id: state.user.id + '-' + Date.now().toString(36) + '-' + counter, user: state.user.id,
            color: state.color, width: STROKE_WIDTH, points: [point(e)]
        };
        if (canvas.setPointerCapture) { try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* synthetic input */ } }
        render();
    });
    canvas.addEventListener('pointermove', function (e) {
        if (!drawing) return;
        // Moves are delivered once per frame; the ones in between come along.
        var moves = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
        if (!moves.length) moves = [e];
        moves.forEach(function (m) { drawing.points.push(point(m)); });
        render();
    });
    function finish(e) {
        if (!drawing) return;
        var stroke = drawing;
        drawing = null;
        if (e && e.type === 'pointerup') {
            var last = point(e), prev = stroke.points[stroke.points.length - 1];
            if (last[0] !== prev[0] || last[1] !== prev[1]) stroke.points.push(last);
        }
        addStroke(stroke);
        render();
        send('strokes', stroke, 0);
    }
    canvas.addEventListener('pointerup', finish);
    canvas.addEventListener('pointercancel', finish);

    // --- the server ------------------------------------------------------

    function send(what, body, attempt) {
        if (!server || !state.channel) return;
        var joinedAs = state.joins;
        fetch(roomUrl(what), { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(body) })
            .then(function (res) {
                if (res.status >= 500) throw new Error('server answered ' + res.status);
                if (!res.ok) state.errors.push(what + ': ' + res.status);
            })
            .catch(function (err) {
                state.errors.push(what + ': ' + err.message);
                if (attempt + 1 < MAX_RETRIES && state.joined && joinedAs === state.joins) {
                    setTimeout(function () { send(what, body, attempt + 1); }, RETRY_MS);
                }
            });
    }

    function connect() {
        if (events) events.close();
        if (!server) { state.errors.push('no whiteboard server'); return; }
        events = new EventSource(roomUrl('events'));
        events.onopen = function () { state.connected = true; showStatus(); };
        events.onerror = function () { state.connected = false; showStatus(); };
        events.addEventListener('history', function (e) {
            var data = JSON.parse(e.data);
            // What this page drew meanwhile stays until its post arrives.
            var mine = state.strokes.filter(function (s) { return s.user === state.user.id; });
            state.strokes = data.strokes;
            mine.forEach(addStroke);
            state.historyReceived += 1;
            render();
        });
        events.addEventListener('stroke', function (e) { addStroke(JSON.parse(e.data)); render(); });
        events.addEventListener('undo', function (e) {
            var i = indexOfStroke(JSON.parse(e.data).id);
            if (i >= 0) state.strokes.splice(i, 1);
            render();
        });
        events.addEventListener('clear', function () { state.strokes = []; render(); });
    }

    // --- the page's controls ---------------------------------------------

    var colorsBox = document.getElementById('colors');
    COLORS.forEach(function (c, i) {
        var b = document.createElement('button');
        b.className = 'swatch';
        b.id = 'color' + i;
        b.style.background = c;
        b.addEventListener('click', function () { chooseColor(c, true); });
        colorsBox.appendChild(b);
    });
    var colorChosen = false;
    function chooseColor(c, byHand) {
        if (byHand) colorChosen = true;
        state.color = c;
        Array.prototype.forEach.call(colorsBox.children, function (b, i) { b.classList.toggle('chosen', COLORS[i] === c); });
    }

    document.getElementById('undo').addEventListener('click', function () {
        if (!state.joined) return;
        for (var i = state.strokes.length - 1; i >= 0; i--) {
            if (state.strokes[i].user === state.user.id) { state.strokes.splice(i, 1); break; }
        }
        render();
        send('undo', { user: state.user.id }, 0);
    });
    document.getElementById('clear').addEventListener('click', function () {
        if (!state.joined) return;
        state.strokes = [];
        render();
        send('clear', {}, 0);
    });
    document.getElementById('audio').addEventListener('click', function () { post('Audio'); });
    document.getElementById('capture').addEventListener('click', function () {
        render();
        post('Image', { data: canvas.toDataURL('image/png') });
    });
    var dialog = document.getElementById('dialog');
    function showDialog(open) { state.dialogOpen = open; dialog.hidden = !open; }
    document.getElementById('close').addEventListener('click', function () { showDialog(true); });
    document.getElementById('hide').addEventListener('click', function () { showDialog(false); post('Hide'); });
    document.getElementById('quit').addEventListener('click', function () { showDialog(false); post('QuitChannel'); });
    document.getElementById('cancel').addEventListener('click', function () { showDialog(false); });

    var toast = document.getElementById('toast');
    var toastTimer = 0;
    function showToast(text) {
        toast.textContent = text;
        toast.hidden = false;
        clearTimeout(toastTimer);
        toastTimer = setTimeout(function () { toast.hidden = true; }, 2000);
    }
    function showStatus() {
        var s = document.getElementById('status');
        s.textContent = state.connected ? '已连接' : '未连接';
        s.className = state.connected ? 'online' : 'offline';
    }

    function renderHeader() {
        var box = document.getElementById('members');
        box.textContent = '';
        state.members.forEach(function (m) {
            var user = m.User || {};
            var item = document.createElement('div');
            item.className = 'member' + (user.id === state.shareId ? ' sharer' : '');
            var dot = document.createElement('span');
            dot.className = 'dot';
            dot.style.background = COLORS[Math.abs(user.joinNum | 0) % COLORS.length];
            var name = document.createElement('span');
            name.textContent = user.nickName || String(user.id);
            item.appendChild(dot);
            item.appendChild(name);
            box.appendChild(item);
        });
    }

    window.addEventListener('resize', resize);
    resize();
    chooseColor(COLORS[0]);

    // --- what the app calls ----------------------------------------------

    window.join = function (user, channel) {
        var sameRoom = state.joined && state.channel && channel && state.channel.whiteBoradCode === channel.whiteBoradCode;
        state.user = user;
        state.channel = channel;
        state.joined = true;
        state.joins += 1;
        if (!colorChosen) chooseColor(COLORS[Math.abs(user.joinNum | 0) % COLORS.length]);
        if (!sameRoom) { state.strokes = []; connect(); }
        render();
    };
    window.safeArea = function (a, b, width, height) {
        state.safeArea = [a, b, width, height];
        document.documentElement.style.setProperty('--inset-left', a + 'px');
        document.documentElement.style.setProperty('--inset-right', b + 'px');
    };
    window.updateHeader = function (members, shareId) {
        state.members = Array.isArray(members) ? members : [];
        state.shareId = shareId;
        // The member's own colour follows its join number in the meeting,
        // until a colour is chosen by hand.
        if (state.user && !colorChosen) {
            state.members.forEach(function (m) {
                var u = m.User || {};
                if (u.id === state.user.id) chooseColor(COLORS[Math.abs(u.joinNum | 0) % COLORS.length]);
            });
        }
        renderHeader();
    };
    window.audioStatus = function (on) {
        state.audio = on ? 1 : 0;
        document.getElementById('audio').className = on ? '' : 'off';
    };
    window.quit = function () {
        if (events) events.close();
        events = null;
        state.joined = false;
        state.connected = false;
        state.strokes = [];
        state.quits += 1;
        drawing = null;
        showDialog(false);
        showStatus();
        render();
    };
    // The app's back key: ask, as the close button does. (The app writes the
    // call as openDialog(close), so the argument is whatever `close` names.)
    window.openDialog = function () { showDialog(true); };
    window.saveImage = function (result) {
        state.saveResults.push(result);
        showToast(result === 1 ? '截图已保存' : '截图保存失败');
    };

    // For the app's scripted runs and tests: the page's state, and a promise
    // that resolves once at least `count` strokes are shown.
    window.whiteboard = {
        state: function () {
            return {
                joined: state.joined, user: state.user ? state.user.id : null,
                room: state.channel ? state.channel.whiteBoradCode : null, connected: state.connected,
                strokes: state.strokes.map(function (s) { return { id: s.id, user: s.user, color: s.color, points: s.points.length }; }),
                members: state.members.map(function (m) { return (m.User || {}).id; }), shareId: state.shareId,
                audio: state.audio, safeArea: state.safeArea, dialogOpen: state.dialogOpen, color: state.color,
                saveResults: state.saveResults, errors: state.errors, historyReceived: state.historyReceived,
                joins: state.joins, quits: state.quits, server: server
            };
        },
        waitForStrokes: function (count) {
            return new Promise(function (resolve) {
                if (state.strokes.length >= count) resolve(state.strokes.length);
                else waiters.push({ count: count, resolve: resolve });
            });
        },
        press: function (id) { document.getElementById(id).click(); }
    };
})();
