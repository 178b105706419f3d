-- A small demo catalogue for a new database. Every demo account's password is
-- "lorvane-demo"; "admin" has the administrator role.

INSERT INTO users (id, username, nickname, email, password, avatar, description, face_photo, role, created_at, updated_at) VALUES
  (1, 'admin', 'Admin', 'admin@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Keeps the catalogue tidy.', '', 'admin', '2026-09-01 09:00:00', '2026-09-01 09:00:00'),
  (2, 'mira', 'Mira', 'mira@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Backend developer, likes databases.', '', 'user', '2026-09-02 10:15:00', '2026-09-02 10:15:00'),
  (3, 'tomas', 'Tomas', 'tomas@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Student of computer science.', '', 'user', '2026-09-03 18:40:00', '2026-09-03 18:40:00'),
  (4, 'lena', 'Lena', 'lena@lorvane.example', '$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy', '', 'Teaches web development.', '', 'user', '2026-09-05 08:05:00', '2026-09-05 08:05:00');

INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, description_detail, category, submitter_id, status, views, loves, collections, created_at, updated_at, audit_time) VALUES
  (1, 'tool', 'Git', 'https://git-scm.com', 'Distributed version control.', 'Track changes, branch and merge, and collaborate on code of any size.', 'Version control', 2, 'approved', 320, 41, 2, '2026-09-10 09:00:00', '2026-09-10 09:00:00', '2026-09-10 12:00:00'),
  (2, 'tool', 'Visual Studio Code', 'https://code.visualstudio.com', 'A lightweight source code editor.', 'Extensions for every language, an integrated terminal and debugger.', 'Editor', 3, 'approved', 510, 77, 1, '2026-09-12 14:30:00', '2026-09-12 14:30:00', '2026-09-12 16:00:00'),
  (3, 'tool', 'Docker', 'https://www.docker.com', 'Containers for building and shipping software.', 'Package an application with its dependencies and run it the same way everywhere.', 'DevOps', 2, 'approved', 275, 36, 1, '2026-09-15 11:20:00', '2026-09-15 11:20:00', '2026-09-15 13:00:00'),
  (4, 'tool', 'Postman', 'https://www.postman.com', 'Explore and test HTTP APIs.', 'Collections of requests, environments and automated tests for APIs.', 'Testing', 4, 'approved', 190, 22, 0, '2026-09-20 16:45:00', '2026-09-20 16:45:00', '2026-09-20 18:00:00'),
  (5, 'tool', 'GDB', 'https://www.sourceware.org/gdb/', 'The GNU debugger.', 'Breakpoints, watchpoints and post-mortem debugging for C, C++ and more.', 'Debugging', 3, 'approved', 88, 9, 0, '2026-10-01 10:00:00', '2026-10-01 10:00:00', '2026-10-01 11:00:00'),
  (6, 'tool', 'Wireshark', 'https://www.wireshark.org', 'Network protocol analyser.', 'Capture and inspect network traffic down to every field of every packet.', 'Networking', 4, 'pending', 0, 0, 0, '2026-11-20 09:30:00', '2026-11-20 09:30:00', NULL),
  (7, 'tool', 'Figma', 'https://www.figma.com', 'Collaborative interface design.', 'Design, prototype and hand off user interfaces in the browser.', 'Design', 3, 'pending', 0, 0, 0, '2026-11-28 15:10:00', '2026-11-28 15:10:00', NULL);

INSERT INTO tool_tags (tool_id, tag) VALUES
  (1, 'git'), (1, 'version control'), (1, 'open source'),
  (2, 'editor'), (2, 'ide'), (2, 'open source'),
  (3, 'containers'), (3, 'devops'),
  (4, 'api'), (4, 'testing'),
  (6, 'network'), (6, 'open source'),
  (7, 'design'), (7, 'ui');

INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES
  (1, '/uploads/images/demo/git-1.png', 0), (1, '/uploads/images/demo/git-2.png', 1),
  (2, '/uploads/images/demo/vscode-1.png', 0),
  (3, '/uploads/images/demo/docker-1.png', 0), (3, '/uploads/images/demo/docker-2.png', 1), (3, '/uploads/images/demo/docker-3.png', 2),
  (6, '/uploads/images/demo/wireshark-1.png', 0);

INSERT INTO tool_contributors (tool_id, user_id) VALUES
  (1, 2), (2, 3), (2, 4), (3, 2), (4, 4), (5, 3), (6, 4), (7, 3);

INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES
  (2, 'tool', 1, '2026-10-02 08:00:00'), (3, 'tool', 1, '2026-10-03 09:00:00'),
  (4, 'tool', 2, '2026-10-04 10:00:00'), (3, 'tool', 3, '2026-10-05 11:00:00');

INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES
  (2, 'tool', 2, '2026-10-02 08:05:00'), (3, 'tool', 1, '2026-10-03 09:05:00'), (4, 'tool', 1, '2026-10-04 10:05:00');

INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at) VALUES
  ('tool', 1, NULL, 3, 'The branching model took me a while, but it is worth it.', '2026-10-06 12:00:00', '2026-10-06 12:00:00'),
  ('tool', 1, 1, 2, 'Try the interactive rebase tutorial, it helps a lot.', '2026-10-06 13:00:00', '2026-10-06 13:00:00'),
  ('tool', 2, NULL, 4, 'Great for teaching: students get going in minutes.', '2026-10-07 09:30:00', '2026-10-07 09:30:00');

UPDATE comments SET reply_total = 1 WHERE comment_id = 1;

-- Courses are public whatever their review state: approved, pending and
-- never reviewed (status NULL) all show.
INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, description, views, loves, collections, created_at, updated_at, status, audit_time) VALUES
  (1, 'course', 'Data Structures and Algorithms', '2026-fall', 4, '/uploads/images/demo/course-dsa.png', 'Lists, trees, graphs and hashing, with the algorithms that use them and how to reason about their cost.', 420, 58, 3, '2026-09-08 09:00:00', '2026-09-08 09:00:00', 'approved', '2026-09-08 12:00:00'),
  (2, 'course', 'Database Systems', '2026-fall', 3, '/uploads/images/demo/course-db.png', 'Relational modelling, SQL, indexes, transactions and recovery.', 310, 37, 2, '2026-09-09 10:30:00', '2026-09-09 10:30:00', 'approved', '2026-09-09 15:00:00'),
  (3, 'course', 'Web Development', '2026-spring', 3, '/uploads/images/demo/course-web.png', 'HTML, CSS and JavaScript in the browser; HTTP and JSON APIs on the server.', 265, 41, 1, '2026-09-14 08:15:00', '2026-09-14 08:15:00', NULL, NULL),
  (4, 'course', 'Operating Systems', '2026-spring', 4, '/uploads/images/demo/course-os.png', 'Processes, threads, scheduling, memory and file systems, with weekly labs in C.', 198, 25, 1, '2026-09-21 13:45:00', '2026-09-21 13:45:00', 'approved', '2026-09-21 16:00:00'),
  (5, 'course', 'Compiler Construction', '2027-spring', 3, '', NULL, 12, 2, 0, '2026-11-18 11:00:00', '2026-11-18 11:00:00', 'pending', NULL),
  (6, 'course', 'Computer Networks', '2026-fall', 2, '', NULL, 40, 3, 0, '2026-11-25 17:20:00', '2026-11-25 17:20:00', NULL, NULL);

INSERT INTO course_teachers (course_id, teacher_name) VALUES
  (1, 'Prof. Helena Varga'), (1, 'Dr. Samuel Okafor'),
  (2, 'Prof. Jan Novak'),
  (3, 'Lena Weber'), (3, 'Dr. Priya Raman'),
  (4, 'Prof. Martin Keller'),
  (5, 'Dr. Samuel Okafor');

INSERT INTO course_categories (course_id, category) VALUES
  (1, 'Computer science'), (1, 'Algorithms'),
  (2, 'Databases'), (2, 'Computer science'),
  (3, 'Web'),
  (4, 'Systems'), (4, 'Computer science'),
  (5, 'Programming languages');

INSERT INTO course_contributors (course_id, user_id) VALUES
  (1, 2), (1, 3), (2, 2), (3, 4), (4, 3), (5, 2), (6, 4);

INSERT INTO course_resources_web (course_id, resource_intro, resource_url, sort_order, created_at) VALUES
  (1, 'Animated data structures and algorithms', 'https://visualgo.net', 0, '2026-09-08 09:05:00'),
  (1, 'Introduction to Algorithms, lecture notes', 'https://ocw.mit.edu/courses/6-006-introduction-to-algorithms-spring-2020/', 1, '2026-09-10 14:00:00'),
  (2, 'Database systems lectures and projects', 'https://15445.courses.cs.cmu.edu', 0, '2026-09-09 10:35:00'),
  (3, 'MDN Web Docs', 'https://developer.mozilla.org', 0, '2026-09-14 08:20:00'),
  (3, 'HTTP semantics (RFC 9110)', 'https://www.rfc-editor.org/rfc/rfc9110', 1, '2026-09-15 09:00:00'),
  (4, 'Operating Systems: Three Easy Pieces', 'https://pages.cs.wisc.edu/~remzi/OSTEP/', 0, '2026-09-21 13:50:00');

INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, sort_order, created_at) VALUES
  (1, 'Course textbook, chapters 1 to 6', '/uploads/files/demo/dsa-textbook.pdf', 0, '2026-09-08 09:10:00'),
  (1, 'Exercise sheets with solutions', '/uploads/files/demo/dsa-exercises.pdf', 1, '2026-09-12 10:00:00'),
  (2, 'SQL practice database', '/uploads/files/demo/db-practice.sql', 0, '2026-09-09 10:40:00'),
  (4, 'Lab handbook', '/uploads/files/demo/os-labs.pdf', 0, '2026-09-21 14:00:00');

-- Projects: only approved ones show; Calendar sync waits for review and
-- Pixel editor was rejected. Nothing writes a project cover, so the detail
-- shows the first image instead.
INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, cover, status, views, loves, collections, created_at, updated_at, audit_time, reject_reason) VALUES
  (1, 'project', 'Campus Map', 'An interactive map of the campus with room search.', 'Vector tiles, a search index over every room and walking directions between buildings.', 'https://github.com/lorvane-demo/campus-map', 'Web', '', 'approved', 230, 31, 2, '2026-10-01 09:00:00', '2026-10-01 09:00:00', '2026-10-01 12:00:00', NULL),
  (2, 'project', 'Tiny Ray Tracer', 'A ray tracer in C++ in under a thousand lines.', 'Spheres, planes, soft shadows and reflections, rendered on all cores.', 'https://github.com/lorvane-demo/tiny-ray-tracer', 'Graphics', '', 'approved', 150, 27, 1, '2026-10-12 15:30:00', '2026-10-12 15:30:00', '2026-10-12 18:00:00', NULL),
  (3, 'project', 'Study Buddy Bot', 'A chat bot that quizzes you on your course notes.', 'Reads Markdown notes, builds flash cards and schedules reviews.', 'https://github.com/lorvane-demo/study-buddy', 'Tools', '', 'approved', 95, 12, 0, '2026-10-20 11:10:00', '2026-10-20 11:10:00', '2026-10-20 14:00:00', NULL),
  (4, 'project', 'Calendar Sync', 'Keeps course timetables in step with your calendar.', 'Reads the timetable feed and writes iCalendar events.', 'https://github.com/lorvane-demo/calendar-sync', 'Tools', '', 'pending', 0, 0, 0, '2026-11-26 10:00:00', '2026-11-26 10:00:00', NULL, NULL),
  (5, 'project', 'Pixel Editor', 'Draw pixel art in the browser.', 'Layers, palettes and PNG export.', 'https://github.com/lorvane-demo/pixel-editor', 'Graphics', '', 'rejected', 0, 0, 0, '2026-11-02 16:40:00', '2026-11-02 16:40:00', '2026-11-03 09:00:00', 'Please add a licence and a README.');

INSERT INTO project_tech_stack (project_id, tech) VALUES
  (1, 'TypeScript'), (1, 'React'), (1, 'PostgreSQL'),
  (2, 'C++'),
  (3, 'Python'), (3, 'SQLite'),
  (4, 'Go'),
  (5, 'JavaScript'), (5, 'Canvas');

INSERT INTO project_images (project_id, image_url, sort_order) VALUES
  (1, '/uploads/images/demo/campus-map-1.png', 0), (1, '/uploads/images/demo/campus-map-2.png', 1),
  (2, '/uploads/images/demo/ray-tracer-1.png', 0),
  (4, '/uploads/images/demo/calendar-sync-1.png', 0);

INSERT INTO project_authors (project_id, user_id) VALUES
  (1, 2), (1, 4), (2, 3), (3, 4), (4, 2), (5, 3);

INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES
  (2, 'course', 1, '2026-10-08 08:00:00'), (3, 'course', 1, '2026-10-08 09:00:00'), (4, 'course', 1, '2026-10-09 10:00:00'),
  (3, 'course', 2, '2026-10-10 11:00:00'), (4, 'course', 2, '2026-10-10 12:00:00'),
  (2, 'course', 3, '2026-10-11 13:00:00'), (2, 'course', 4, '2026-10-12 14:00:00'),
  (3, 'project', 1, '2026-10-13 08:00:00'), (4, 'project', 1, '2026-10-13 09:00:00'), (2, 'project', 2, '2026-10-14 10:00:00');

INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES
  (3, 'course', 1, '2026-10-08 09:05:00'), (4, 'course', 2, '2026-10-10 12:05:00'), (2, 'project', 1, '2026-10-13 08:05:00');

INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at) VALUES
  ('course', 1, NULL, 3, 'The exercise sheets are the best part of this course.', '2026-10-15 12:00:00', '2026-10-15 12:00:00'),
  ('project', 1, NULL, 4, 'Found my lecture hall in seconds, thanks!', '2026-10-16 09:00:00', '2026-10-16 09:00:00');
